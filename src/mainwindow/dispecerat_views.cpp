// The call-log grid and its two views: the Monitor and Filter commands, the painting of the
// cells, sorting by a title click, the double-click that plays, and saving and exporting the
// recordings of the rows.

#include "core/appcontext.h"
#include "core/logging.h"
#include "dialogs/filtru.h"
#include "mainwindow/calldelegate.h"
#include "mainwindow/dispecerat.h"
#include "mainwindow/forms.h"
#include "mainwindow/ribbon.h"
#include "platform/db/datasetmodel.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>

// Installs the file dialogs the save and export commands use, the grid's cell painter, the grid's
// sort and play gestures, and the export's captions, then routes the view commands.
void TDispecerat::connectViews() {
    // filterIndex counts from 1: 2 selects the second filter, and 0 or a number past the list
    // selects an empty name. A cancelled dialog returns an empty name, which Action15Execute
    // treats as a cancel; the dialog does not confirm an overwrite.
    askSaveName = [this](const QString& folder, const QStringList& filters, int filterIndex) {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(filterIndex - 1));
        dialog.setDirectory(folder);
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        return dialog.selectedFiles().value(0);
    };
    // Returns an empty path when cancelled, and Action24Execute then does nothing.
    askFolder = [this](const QString& caption, const QString& folder) {
        return QFileDialog::getExistingDirectory(this, caption, folder);
    };

    gridDelegate = new CallDelegate(m_ctx.state, DBGrid1);
    gridDelegate->setObjectName(QStringLiteral("CallDelegate"));
    gridDelegate->ColorsDisplay = [this] { return liveOptions.colorsDisplay(); };
    // Answers an empty id while PlayingRecordingId is unset, so the grid can paint before
    // connectPlayback installs it.
    gridDelegate->PlayingRecordingId = [this] {
        return PlayingRecordingId ? PlayingRecordingId() : QString();
    };
    gridDelegate->RecordingIcon = RecordingIcon;
    gridDelegate->PlayingIcon = PlayingIcon;
    DBGrid1->setItemDelegate(gridDelegate);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TDispecerat::DBGrid1TitleClick);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TDispecerat::DBGrid1DblClick);
    followCurrentRow();

    // The export writes its progress to the same caption ShowVolume writes, so the last writer's
    // text is shown.
    callExport.onCaption = [this](const QString& caption) { Action24->setText(caption); };
    callExport.onProgress = [this](const QString& text) { AdvToolBar4->setCaption(text); };

    connect(Action15, &QAction::triggered, this, &TDispecerat::Action15Execute);
    connect(Action16, &QAction::triggered, this, &TDispecerat::Action16Execute);
    connect(Action22, &QAction::triggered, this, &TDispecerat::Action22Execute);
    connect(Action24, &QAction::triggered, this, &TDispecerat::Action24Execute);
}

// The grid's current cell is the query's current row: the commands read the row the user chose,
// and the grid follows the query when a view opens on its last row or an export walks it.
void TDispecerat::followCurrentRow() {
    db::Query& q = m_ctx.storage.ClientDataSet1;
    connect(&q, &db::Dataset::currentChanged, DBGrid1, [this, &q] {
        // recNo counts from 1 and grid rows from 0: recNo 5 is row 4. A row outside the model, or
        // a model with no columns, is left alone.
        const int row = q.recNo() - 1;
        if (row < 0 || row >= gridModel->rowCount() || gridModel->columnCount() == 0)
            return;
        const QModelIndex current = DBGrid1->currentIndex();
        // Stopping here when the grid is already on the row keeps the two handlers from driving
        // each other again.
        if (current.isValid() && current.row() == row)
            return;
        // Keeps the user's column, clamped to the last one: column 7 in a five-column model
        // becomes 4.
        const int column = current.isValid() ? current.column() : 0;
        const QModelIndex index = gridModel->index(row, qMin(column, gridModel->columnCount() - 1));
        DBGrid1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        DBGrid1->scrollTo(index);
    });
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [&q](const QModelIndex& index) {
                try {
                    // Moves the query only when it stands on another row, and only while it is
                    // open.
                    if (index.isValid() && q.active() && q.recNo() - 1 != index.row())
                        q.moveTo(index.row());
                } catch (...) {
                    qCWarning(lcUi) << "Cannot move to row" << index.row() << "-" << currentErrorText();
                }
            });
}

// The ribbon's toggle buttons take their pressed state from these two commands.
void TDispecerat::showViewState() {
    const bool monitor = callViews.view() == CallViews::View::Monitor;
    Action22->setChecked(monitor);
    Action16->setChecked(!monitor);
}

void TDispecerat::Action22Execute() {
    try {
        callViews.openMonitor();
        showViewState();
    } catch (...) {
        qCWarning(lcUi) << "Cannot open the monitor view:" << currentErrorText();
    }
}

// The run reads every day of the range before the window takes events again.
void TDispecerat::Action16Execute() {
    try {
        // The toggle button changes its own pressed state when clicked; this restores it to the
        // view really open, which stays so if the dialog is cancelled.
        showViewState();
        TFiltru* dialog = Forms.Filtru;
        if (!dialog || dialog->exec() != QDialog::Accepted)
            return;
        ParamStore::FormatDT();
        callViews.runFilter(dialog->criteria());
        showViewState();
    } catch (...) {
        qCWarning(lcUi) << "The filter failed:" << currentErrorText();
        // After a failure the buttons show whichever view is open now.
        showViewState();
    }
}

void TDispecerat::DBGrid1TitleClick(int column) {
    try {
        const db::Query& q = m_ctx.storage.ClientDataSet1;
        // Grid columns need not match the query's fields; the model maps them, and a column with
        // no field in range is ignored.
        const int field = gridModel->fieldOfColumn(column);
        if (field < 0 || field >= q.fieldDefs().size())
            return;
        callViews.sortBy(q.fieldDefs().at(field).name);
    } catch (...) {
        qCWarning(lcUi) << "Cannot sort by column" << column << "-" << currentErrorText();
    }
}

void TDispecerat::DBGrid1DblClick() {
    try {
        const QModelIndex current = DBGrid1->currentIndex();
        // Only a double-click on the column of field C8 plays; others do nothing.
        if (!current.isValid() || gridModel->fieldOfColumn(current.column()) !=
                                      m_ctx.storage.ClientDataSet1.fieldIndex(QStringLiteral("C8")))
            return;
        // Plays the current row when play is offered; otherwise the control command Action9 is
        // triggered instead.
        if (Action5->isEnabled())
            Action5->trigger();
        else
            Action9->trigger();
        // Switches the ribbon's pager to page index 1 after either command.
        AdvToolBarPager1->setCurrentIndex(1);
    } catch (...) {
        qCWarning(lcUi) << "Cannot play from the grid:" << currentErrorText();
    }
}

void TDispecerat::Action15Execute() {
    try {
        const RowAudio audio = rowAudio(m_ctx.storage.ClientDataSet1);
        if (!audio.present() || !askSaveName)
            return;
        // The proposed filter follows the recording's extension.
        const QString chosen = askSaveName(recordingSave.initialFolder(), RecordingSave::nameFilters(),
                                           RecordingSave::filterIndex(audio.ext));
        if (chosen.isEmpty()) {
            recordingSave.cancelled();
            return;
        }
        recordingSave.save(m_ctx.storage, audio, chosen);
    } catch (...) {
        qCWarning(lcUi) << "Cannot save the recording:" << currentErrorText();
    }
}

// A click while an export runs asks it to stop; the running export sees it at its next row.
void TDispecerat::Action24Execute() {
    try {
        // A true answer means this click was the stop request, so no new export starts.
        if (callExport.requestStopIfRunning() || !askFolder)
            return;
        const QString folder = askFolder(GetTranslation(QStringLiteral("ID0114")), QDir::homePath());
        if (folder.isEmpty())
            return;
        // The export walks the query itself, and the grid follows its rows through
        // followCurrentRow.
        callExport.run(m_ctx.storage.ClientDataSet1, folder);
    } catch (...) {
        qCWarning(lcUi) << "The export failed:" << currentErrorText();
    }
}
