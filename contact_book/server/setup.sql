-- The shared contact list on a PostgreSQL server (15 or later). Run once, as
-- the database's owner, in the contacts database:
--     psql -d contacts -f /usr/share/tuvrenna/setup.sql
-- Running it again changes nothing that is there already.
--
-- Then let each user in through the group role:
--     CREATE ROLE ann LOGIN;  GRANT contact_book_users TO ann;

-- The table the contact book reads and writes; the server numbers the rows.
CREATE TABLE IF NOT EXISTS "Table1" (
  "ID" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  firstname text, lastname text, address text, phone text
);

-- Everyone who may work on the contacts is a member of this role.
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'contact_book_users') THEN
    CREATE ROLE contact_book_users NOLOGIN;
  END IF;
END
$$;
GRANT SELECT, INSERT, UPDATE, DELETE ON "Table1" TO contact_book_users;

-- Each contact's card (its UID as key, its text as body), removed with the
-- contact. Contacts added without one get one when the program needs it.
CREATE TABLE IF NOT EXISTS "Table1_cards" (
  row_id integer PRIMARY KEY REFERENCES "Table1"("ID") ON DELETE CASCADE,
  key text NOT NULL UNIQUE,
  body text NOT NULL,
  changed_ms bigint NOT NULL
);
GRANT SELECT, INSERT, UPDATE, DELETE ON "Table1_cards" TO contact_book_users;

-- Every change is announced on the channel table1_changes once it is
-- committed, so that open contact books show it: the payload is the kind of
-- change (I, U or D) and the IDs of the rows, comma-separated, or '*' when a
-- statement touched more than 500 rows (a notification holds 8000 bytes).
CREATE OR REPLACE FUNCTION table1_announce() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  ids text;
  n bigint;
BEGIN
  IF TG_OP = 'DELETE' THEN
    SELECT count(*), string_agg("ID"::text, ',') INTO n, ids FROM (SELECT "ID" FROM old_rows LIMIT 501) r;
    IF n > 500 THEN ids := '*'; END IF;
  ELSE
    SELECT count(*), string_agg("ID"::text, ',') INTO n, ids FROM (SELECT "ID" FROM new_rows LIMIT 501) r;
    IF n > 500 THEN ids := '*'; END IF;
  END IF;
  IF n > 0 THEN
    PERFORM pg_notify('table1_changes', left(TG_OP, 1) || ' ' || ids);
  END IF;
  RETURN NULL;
END
$$;

-- One trigger per kind of change: a trigger with transition tables serves one.
DROP TRIGGER IF EXISTS table1_inserted ON "Table1";
DROP TRIGGER IF EXISTS table1_updated ON "Table1";
DROP TRIGGER IF EXISTS table1_deleted ON "Table1";
CREATE TRIGGER table1_inserted AFTER INSERT ON "Table1"
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION table1_announce();
CREATE TRIGGER table1_updated AFTER UPDATE ON "Table1"
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION table1_announce();
CREATE TRIGGER table1_deleted AFTER DELETE ON "Table1"
  REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION table1_announce();

-- A change to a card is a change to its contact: announced as 'U' with the
-- contacts' IDs. A card removed with its contact says nothing more than the
-- contact's own 'D'.
CREATE OR REPLACE FUNCTION table1_cards_announce() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  ids text;
  n bigint;
BEGIN
  IF TG_OP = 'DELETE' THEN
    SELECT count(*), string_agg(row_id::text, ',') INTO n, ids FROM (
      SELECT row_id FROM old_rows o WHERE EXISTS (SELECT FROM "Table1" t WHERE t."ID" = o.row_id) LIMIT 501) r;
  ELSE
    SELECT count(*), string_agg(row_id::text, ',') INTO n, ids FROM (SELECT row_id FROM new_rows LIMIT 501) r;
  END IF;
  IF n > 500 THEN ids := '*'; END IF;
  IF n > 0 THEN
    PERFORM pg_notify('table1_changes', 'U ' || ids);
  END IF;
  RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS table1_cards_inserted ON "Table1_cards";
DROP TRIGGER IF EXISTS table1_cards_updated ON "Table1_cards";
DROP TRIGGER IF EXISTS table1_cards_deleted ON "Table1_cards";
CREATE TRIGGER table1_cards_inserted AFTER INSERT ON "Table1_cards"
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION table1_cards_announce();
CREATE TRIGGER table1_cards_updated AFTER UPDATE ON "Table1_cards"
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION table1_cards_announce();
CREATE TRIGGER table1_cards_deleted AFTER DELETE ON "Table1_cards"
  REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION table1_cards_announce();
