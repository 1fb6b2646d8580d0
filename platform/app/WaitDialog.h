#pragma once
// Progress with Cancel while the data layer waits on a database server or
// for another program's lock on a database file: a small modal dialog
// appears once a wait passes a moment, keeps the windows painted, and its
// Cancel button asks the data layer to give up.
void installWaitDialog();
