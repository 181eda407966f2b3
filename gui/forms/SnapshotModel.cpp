/*
 * Copies a dataset's rows into an in-memory table so that the grids still show the data after the
 * dataset itself has closed. The constructor fixes the order in which each row stores its cells:
 * the column fields first, then the extra fields. load walks the dataset from its first row to its
 * end and builds each row in that order. Afterwards, value finds a cell by field name in that
 * order, and displayText finds one by column index. The view helpers set the grid up from the
 * column list, then fit the columns to their contents and widen the window to match.
 */
#include "forms/SnapshotModel.h"

#include "platform/db/Dataset.h"

#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTableView>

#include <algorithm>

SnapshotModel::SnapshotModel(QVector<Column> columns, QStringList extraFields, QObject *parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)), m_extraFields(std::move(extraFields))
{
    for (const Column &c : m_columns)
        m_storedFields.append(c.field);
    m_storedFields.append(m_extraFields);
}

void SnapshotModel::load(Dataset &ds)
{
    // The rows are built in a local vector and swapped in only after the whole walk. If a cell or
    // a calculated column throws partway, neither m_rows nor the attached views have been touched,
    // because no reset has begun.
    QVector<QVector<Cell>> rows;
    ds.first();
    while (!ds.eof()) {
        QVector<Cell> row;
        row.reserve(m_storedFields.size());
        for (const Column &c : m_columns) {
            if (c.calc) {
                const QString text = c.calc(ds);
                // A calculated column stores its string as both value and text. Its slot has the
                // same index as the column, so value(row, column name) returns that text.
                row.append({text, text});
            } else {
                row.append(cell(ds, c.field));
            }
        }
        // Extra fields take the slots after the columns. columnCount counts only m_columns, so
        // they are kept in the row but never shown.
        for (const QString &f : m_extraFields)
            row.append(cell(ds, f));
        rows.append(row);
        ds.next();
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Texts as the data layer reads them, also where the value is held as bytes (a peer's BLOB,
// text in the ANSI code page): one reading for the grids, the copy button and the dataset.
SnapshotModel::Cell SnapshotModel::cell(const Dataset &ds, const QString &field)
{
    Cell c{ds.value(field), ds.asString(field)};
    // For a field held as bytes, the value is replaced by the text, so value() and the grid agree
    // on the same reading.
    if (c.value.typeId() == QMetaType::QByteArray)
        c.value = c.text;
    return c;
}

void SnapshotModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QVariant SnapshotModel::value(int row, const QString &field) const
{
    // indexOf returns the first match, so if a name appears twice, the earlier slot wins.
    const int i = m_storedFields.indexOf(field);
    if (row < 0 || row >= m_rows.size() || i < 0)
        return {};
    return m_rows.at(row).at(i).value;
}

QString SnapshotModel::displayText(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return {};
    // A column index is also its cell index, because the columns' cells come first in every row.
    return m_rows.at(row).at(column).text;
}

void SnapshotModel::setupView(QTableView *view, bool showTitles)
{
    view->setModel(this);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setShowGrid(true);
    view->horizontalHeader()->setVisible(showTitles);
    view->horizontalHeader()->setStretchLastSection(false);
    view->verticalHeader()->setVisible(false);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).width >= 0)
            view->setColumnWidth(i, m_columns.at(i).width);
}

void SnapshotModel::fitColumns(QTableView *view, int maxWidth) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        // The static_cast reaches the base class's public virtual, and dispatch still ends in the
        // table view's version. For example, with a set width of 104, a need of 150 gives 150; a
        // need of 500 is capped at maxWidth 360. With a set width of 400 and a need of 100, the
        // column stays at 400.
        const int need = std::min(maxWidth, std::max(static_cast<const QAbstractItemView *>(view)->sizeHintForColumn(i), view->horizontalHeader()->sectionSizeHint(i)));
        // A column without a set width takes what its title and rows need, no more.
        const int set = m_columns.at(i).width;
        view->setColumnWidth(i, set >= 0 ? std::max(set, need) : need);
    }
}

int SnapshotModel::neededWidth(const QTableView *view)
{
    // The frame is counted on both sides. Room for the scroll bar is reserved even when no scroll
    // bar is shown.
    int width = 2 * view->frameWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    // The header's current width and its size hint are compared because the header may not have
    // been laid out yet.
    if (!view->verticalHeader()->isHidden())
        width += std::max(view->verticalHeader()->width(), view->verticalHeader()->sizeHint().width());
    for (int i = 0; i < view->horizontalHeader()->count(); ++i)
        width += view->columnWidth(i);
    return width;
}

void SnapshotModel::widenToFit(QWidget *window, std::initializer_list<const QTableView *> views)
{
    int need = 0;
    for (const QTableView *view : views)
        need = std::max(need, neededWidth(view));
    // Without a screen there is no cap.
    if (const QScreen *s = window->screen())
        need = std::min(need, s->availableGeometry().width());
    if (window->width() < need)
        window->resize(need, window->height());
}

int SnapshotModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent has no child rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SnapshotModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant SnapshotModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return displayText(index.row(), index.column());
    return {};
}

QVariant SnapshotModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns.at(section).title) : QVariant();
    return {};
}
