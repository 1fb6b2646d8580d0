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
