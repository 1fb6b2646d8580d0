#include "TADOTable.h"

#include "DataError.h"
#include "TADOConnection.h"

namespace {

bool sameName(const std::string& a, const std::string& b) { return filter::foldCase(a) == filter::foldCase(b); }

}  // namespace

TADOTable::TADOTable(std::string name) : name_(std::move(name)), view_(name_) {}

TADOTable::~TADOTable() {
    opening_.reset();
    // Bound sources hear of the end while the table is still whole.
    view_.closeListeners();
}

void TADOTable::Open() {
    if (Active()) return;
    if (!connection_) fail("Missing Connection or ConnectionString");
    if (!connection_->Connected()) {
        if (connection_->TakeReportedFailure()) return;
        connection_->Open();
    }

    TableRequest request{
        name_, tableName_, requiredFields_, view_.filtered() && !view_.filterText().empty(), attachmentTable_, {}};
    auto opening = std::make_shared<int>(0);
    request.loaded = [this, token = std::weak_ptr<int>(opening), waits = connection_->Waits()] {
        waits->postToOwnerThread([this, token] {
            if (token.lock()) view_.loadEnded();
        });
    };
    auto gateway = connection_->Engine().openTable(request);
    std::optional<filter::Expression> expression;
    if (view_.filtered()) expression = view_.parseFilter(view_.filterText(), *gateway);

    const TableSchema& schema = gateway->schema();
    fields_.clear();
    for (std::size_t i = 0; i < schema.fieldNames.size(); ++i)
        fields_.push_back(
            std::make_unique<TField>(*this, static_cast<int>(i), schema.fieldNames[i], schema.fieldTypes[i]));
    gateway_ = std::move(gateway);
    opening_ = std::move(opening);
    view_.open(*gateway_, expression ? &*expression : nullptr, connection_->Waits());
    followOthersChanges();
}

void TADOTable::followOthersChanges() {
    const std::shared_ptr<WaitService> waits = connection_->Waits();
    // Others' changes come to the owner thread; without one they come with Refresh.
    if (!waits->postsToOwnerThread()) return;
    gateway_->watch([this, token = std::weak_ptr<int>(opening_), waits] {
        waits->postToOwnerThread([this, token] {
            if (token.lock()) view_.takeChanges();
        });
    });
}

const std::string& TADOTable::DatabaseLocation() const {
    view_.checkActive();
    return connection_->Engine().location();
}

void TADOTable::FailChangedElsewhere(bool deleted) const {
    view_.checkActive();
    fail(gateway_->changedElsewhere(deleted));
}

void TADOTable::Refresh() {
    reconnect();
    view_.refresh();
    // With no way to post, nothing announces changes later, so they are taken at once.
    if (!connection_->Waits()->postsToOwnerThread()) view_.takeChanges();
}

void TADOTable::reconnect() {
    if (Active() || !connection_ || !connection_->NamesServer()) return;
    try {
        Open();
    } catch (const EDatabaseError& e) {
        if (connection_->Connected()) throw;  // the table's own failure
        // Clears the flag, as the failure is reported here; otherwise the next Open() would return
        // without trying.
        connection_->TakeReportedFailure();
        // Said by this table, not by the connection: drop its name.
        std::string why = e.what();
        const std::string prefix = connection_->Name() + ": ";
        if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
        fail(
            "Working offline: there is no connection to the database server, and connecting again failed; nothing was "
            "read or stored. " +
            why);
    }
}

void TADOTable::Close() {
    if (!Active()) return;
    // The token goes first so that posted work stops, and the view closes before the gateway it
    // refers to is destroyed.
    opening_.reset();
    view_.close();
    gateway_.reset();
}

TField& TADOTable::FieldByName(const std::string& name) {
    if (Active()) {
        // An exact spelling wins over one differing in case: with fields "id" and "ID", asking for
        // "ID" gives the second.
        for (auto& field : fields_) {
            if (field->FieldName() == name) return *field;
        }
        for (auto& field : fields_) {
            if (sameName(field->FieldName(), name)) return *field;
        }
    }
    fail("Field '" + name + "' not found");
}

TField& TADOTable::Fields(int index) {
    if (!Active() || index < 0 || index >= static_cast<int>(fields_.size()))
        fail("Field index " + std::to_string(index) + " out of range");
    return *fields_[static_cast<std::size_t>(index)];
}
