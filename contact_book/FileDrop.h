#pragma once
// vCard and CSV files dropped on the main window: read them all, ask
// "Import from FILE: N new, M updated, K unchanged, S skipped?", then store
// the new ones in one transaction with a progress box whose Cancel stores
// nothing, and the updates after them.
#include <QList>
#include <QUrl>
#include <optional>

#include "ContactTransfer.h"

class QMimeData;
class QWidget;
class TADOTable;

// The local contact files (.vcf, .vcard, .csv) among dropped data; empty
// when there are none.
QList<QUrl> droppedContactFiles(const QMimeData* data);

// Throws EDatabaseError for a file it cannot read; nothing is stored then.
// nullopt when nothing was stored (declined, cancelled).
std::optional<ImportOutcome> importDroppedFiles(QWidget* owner, TADOTable& table, const QList<QUrl>& files);
