// Many changes of another program taken in one batch, against a plain model
// of what the table should show: its visible rows, its current contact, and
// what every listener reads while it is told of the batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>

#include "TestDatabase.h"

namespace {

const char* const kNames[] = {"Ann", "Bob", "Cid", "Dee", "Eve", "Ola", "Una", "Tom"};
// No search, then searches some names pass and others fail.
const char* const kSearches[] = {"", "o", "e", "a"};

std::string filterFor(const std::string& needle) {
    return needle.empty() ? "" : "(firstname LIKE '%" + needle + "%') OR (lastname LIKE '%" + needle + "%')";
}

// What the table should show: first names by ID, in ID order.
struct Model {
    std::map<std::int64_t, std::string> rows;
    std::string needle;

    bool passes(const std::string& name) const {
        std::string folded = name;
        std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
        return folded.find(needle) != std::string::npos;
    }
    std::vector<std::int64_t> visible() const {
        std::vector<std::int64_t> ids;
        for (const auto& [id, name] : rows)
            if (passes(name)) ids.push_back(id);
        return ids;
    }
    // The current contact after a batch: itself while it shows; else the next
    // of the rows shown before that still shows, else the previous one; else
    // the first row now shown.
    std::int64_t currentAfter(const std::vector<std::int64_t>& before, std::int64_t current) const {
        const std::vector<std::int64_t> now = visible();
        const auto shows = [&](std::int64_t id) { return std::binary_search(now.begin(), now.end(), id); };
        if (current == 0 || shows(current)) return current ? current : (now.empty() ? 0 : now.front());
        const auto at = std::find(before.begin(), before.end(), current);
        if (const auto next = std::find_if(at, before.end(), shows); next != before.end()) return *next;
        if (const auto prev = std::find_if(std::make_reverse_iterator(at), before.rend(), shows); prev != before.rend())
            return *prev;
        return now.empty() ? 0 : now.front();
    }
};

struct Op {
    enum Kind { Insert, Update, Delete } kind;
    std::int64_t id;   // Update, Delete
    std::string name;  // Insert, Update
};

std::string sqlOf(const Op& op) {
    switch (op.kind) {
    case Op::Insert: return "INSERT INTO Table1 (firstname, lastname) VALUES ('" + op.name + "', 'X');";
    case Op::Update: return "UPDATE Table1 SET firstname = '" + op.name + "' WHERE ID = " + std::to_string(op.id) + ";";
    case Op::Delete: return "DELETE FROM Table1 WHERE ID = " + std::to_string(op.id) + ";";
    }
    return {};
}

// Listens as a bound view does: keeps its own copy of the visible IDs by
// the events' indexes, and reads the current contact and the told row at
// every event, as the grid and the data-bound labels do.
struct Listener {
    TADOTable& table;
    const Model& model;
    std::vector<std::int64_t> mirror;
    std::vector<std::string> faults;
    Subscription subscription;

    Listener(TADOTable& t, const Model& m) : table(t), model(m), mirror(visibleIds(t)) {
        subscription = table.subscribe([this](DataEvent event, int row) { heard(event, row); });
    }

    std::int64_t idAt(int index) const {
        const std::string_view id = table.CellText(index, 0);
        return id.empty() ? 0 : std::stoll(std::string(id));
    }
    // A row read while the batch is told holds what the model holds now.
    void check(int index, const char* what) {
        if (index < 0) return;
        const std::int64_t id = idAt(index);
        const auto it = model.rows.find(id);
        if (it == model.rows.end() || table.CellText(index, 1) != it->second)
            faults.push_back(std::string(what) + " read row " + std::to_string(index) + " as ID " + std::to_string(id) +
                             " '" + std::string(table.CellText(index, 1)) + "'");
    }
    void heard(DataEvent event, int row) {
        switch (event) {
        case DataEvent::Reset:
        case DataEvent::RowsArrived: mirror = visibleIds(table); break;
        case DataEvent::RowInserted: mirror.insert(mirror.begin() + row, idAt(row)); break;
        case DataEvent::RowRemoved: mirror.erase(mirror.begin() + row); break;
        default: break;
        }
        if (static_cast<int>(mirror.size()) != table.RecordCount())
            faults.push_back("told " + std::to_string(mirror.size()) + " rows, the table has " +
                             std::to_string(table.RecordCount()));
        if (event == DataEvent::RowChanged || event == DataEvent::RowInserted) check(row, "the told row");
        const int current = table.CurrentIndex();
        check(current, "the current row");
        if (current >= 0 && table.FieldByName("ID").AsInteger() != idAt(current))
            faults.push_back("the current row's field reads another row");
    }
};

std::int64_t currentId(TADOTable& t) { return t.CurrentIndex() < 0 ? 0 : t.FieldByName("ID").AsInteger(); }

struct Batches : ::testing::Test {
    TempFolder folder;
    std::filesystem::path file = folder.path() / "Database1.mdb";
    Model model;
    std::int64_t nextId = 1;

    void SetUp() override {
        std::vector<Contact> people;
        for (const char* name : kNames) {
            people.push_back({name, "X", std::nullopt, std::nullopt});
            model.rows[nextId++] = name;
        }
        createContacts(file, people);
    }

    // Stores the batch as another program in one transaction, takes it in,
    // and compares the table with the model.
    void takeBatch(OpenTable& o, const std::vector<Op>& batch, const std::string& label) {
        TADOTable& t = o.table;
        const std::vector<std::int64_t> before = model.visible();
        const std::int64_t current = currentId(t);
        std::string sql = "BEGIN;";
        for (const Op& op : batch) {
            sql += sqlOf(op);
            if (op.kind == Op::Insert) model.rows[nextId++] = op.name;
            if (op.kind == Op::Update && model.rows.count(op.id)) model.rows[op.id] = op.name;
            if (op.kind == Op::Delete) model.rows.erase(op.id);
        }
        RawDb(file).exec(sql + "COMMIT;");
        Listener listener(t, model);
        t.Refresh();
        SCOPED_TRACE(label + " " + sql);
        for (const std::string& fault : listener.faults) ADD_FAILURE() << fault;
        EXPECT_EQ(visibleIds(t), model.visible());
        EXPECT_EQ(listener.mirror, model.visible());
        EXPECT_EQ(currentId(t), model.currentAfter(before, current));
    }
};

}  // namespace

TEST_F(Batches, TheCurrentContactDeletedWithAChangeAboveIt) {
    struct Case {
        const char* name;
        std::int64_t current;
        std::vector<Op> batch;
    };
    const Case cases[] = {
        {"update above, delete current", 4, {{Op::Update, 1, "Amy"}, {Op::Delete, 4, ""}}},
        {"delete current, update above", 4, {{Op::Delete, 4, ""}, {Op::Update, 1, "Amy"}}},
        {"delete current and the next", 4, {{Op::Delete, 4, ""}, {Op::Delete, 5, ""}, {Op::Update, 2, "Bo"}}},
        {"delete the last rows", 8, {{Op::Update, 1, "Amy"}, {Op::Delete, 8, ""}, {Op::Delete, 7, ""}}},
        {"delete current, insert", 3, {{Op::Delete, 3, ""}, {Op::Insert, 0, "Zed"}, {Op::Update, 2, "Bo"}}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(file);
        model = {};
        nextId = 1;
        SetUp();
        OpenTable o(file);
        o.table.MoveTo(static_cast<int>(c.current - 1));
        takeBatch(o, c.batch, c.name);
    }
}

// Random batches of inserts, updates and deletes above, at and below the
// cursor, with and without a search typed; the same seed gives the same run.
TEST_F(Batches, RandomBatchesMatchTheModel) {
    OpenTable o(file);
    TADOTable& t = o.table;
    std::mt19937 random(20270103);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int round = 0; round < 200; ++round) {
        if (pick(6) == 0) {
            model.needle = kSearches[pick(std::size(kSearches))];
            t.setFilter(filterFor(model.needle));
        }
        if (t.RecordCount() > 0) t.MoveTo(pick(t.RecordCount()));
        std::vector<Op> batch;
        for (int n = 1 + pick(4); n > 0; --n) {
            std::vector<std::int64_t> ids;
            for (const auto& [id, name] : model.rows) ids.push_back(id);
            const int kind = ids.size() < 4 ? 0 : pick(3);
            const std::string name = kNames[pick(std::size(kNames))];
            if (kind == 0)
                batch.push_back({Op::Insert, 0, name});
            else
                batch.push_back(
                    {kind == 1 ? Op::Update : Op::Delete, ids[static_cast<std::size_t>(pick(ids.size()))], name});
        }
        takeBatch(o, batch, "round " + std::to_string(round));
        if (HasFailure()) break;
    }
}
