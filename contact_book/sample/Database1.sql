-- Sample contacts for the contact book. All names, addresses and numbers are
-- made up; the phone numbers use the ranges set aside for fiction.
BEGIN;
CREATE TABLE Table1(
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    firstname TEXT,
    lastname TEXT,
    address TEXT,
    phone TEXT
);
INSERT INTO Table1(firstname, lastname, address, phone) VALUES
    ('Anna', 'Müller', 'Lindenweg 12, Kesselbach', '+49 30 5550 1234'),
    ('Łukasz', 'Wiśniewski', 'ul. Ogrodowa 7, Brzozów', '+48 22 555 01 77'),
    ('Zoë', 'Ångström', 'Strandvägen 4, Ekholm', '+46 8 555 120 45'),
    ('Oliver', 'O''Neil', '14 Harbour Row, Kilbride', '+353 1 555 0199'),
    ('Margaret', 'Hale', '221 Elm Street, Springvale', '555-0101'),
    ('Thomas', 'Reed', '9 Orchard Lane, Millbrook', '555-0102'),
    ('Sofía', 'Núñez', 'Calle del Pino 23, Valdeoro', '+34 91 555 0188'),
    ('François', 'Lefèvre', '3 rue des Tilleuls, Montclair', '+33 1 55 50 12 34'),
    ('Jürgen', 'Schäfer', 'Bergstraße 88, Talheim', '+49 89 5550 8765'),
    ('Chloé', 'Dubois', '17 avenue Victor, Beaulieu', '+33 4 55 50 77 21'),
    ('Ingrid', 'Søndergaard', 'Havnegade 5, Fjordby', '+45 55 50 12 12'),
    ('Mateus', 'Conceição', 'Rua das Flores 41, Serrinha', '+351 21 555 0143'),
    ('Dmitri', 'Volkov', 'Sadovaya 12, Lesnoy', '+7 495 555 01 23'),
    ('Emily', 'Carter', '48 Willow Drive, Ashford', '555-0110'),
    ('James', 'Walker', '5 Station Road, Riverton', '555-0111'),
    ('Priya', 'Raman', '72 Lotus Avenue, Greenfield', '555-0112'),
    ('Kenji', 'Watanabe', '2-4-1 Sakuragaoka, Minato', '+81 3 5550 0123'),
    ('Ayşe', 'Yılmaz', 'Çınar Sokak 9, Bahçeköy', '+90 212 555 01 45'),
    ('Henrik', 'Lindqvist', 'Kyrkogatan 18, Sjöstad', '+46 31 555 02 02'),
    ('Eva', 'Nováková', 'Dlouhá 33, Horní Lhota', '+420 2 5550 1122'),
    ('Lucas', 'Martin', '61 Maple Court, Fairview', '555-0115'),
    ('Grace', 'O''Brien', '8 Quay Street, Ballymore', '+353 91 555 012'),
    ('Noah', 'Fischer', 'Am Markt 2, Steinau', '+49 40 5550 4411'),
    ('Mia', 'Kowalczyk', 'ul. Lipowa 15, Dębica', '+48 12 555 03 03'),
    ('Arjun', 'Mehta', '19 Banyan Road, Eastgate', '555-0119'),
    ('Elena', 'Popescu', 'Strada Teilor 6, Valea Verde', '+40 21 555 0177'),
    ('William', 'Brooks', '300 Cedar Boulevard, Lakeside', '555-0121'),
    ('Hannah', 'Weiß', 'Rosenstraße 1, Auental', '+49 711 5550 303'),
    ('Olga', 'Petrenko', 'vul. Lisova 27, Zelenyi Hai', '+380 44 555 0119'),
    ('Samuel', 'Green', '12 Mill Close, Hatherley', '555-0124'),
    ('Isabella', 'Rossi', 'Via dei Mille 10, Borgo Alto', '+39 06 5550 1230'),
    ('Björn', 'Þórsson', 'Laugavegur 90, Vesturbær', '+354 555 0126'),
    ('', '', '', '');
COMMIT;
