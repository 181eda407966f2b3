#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <initializer_list>

class Dataset;
class QTableView;
class QWidget;

// Read-only table model holding a copy of a dataset's rows. The dialogs' grids show such a
// copy, so a reconnection of the shared connection (which closes every dataset) does not
// empty a window that is open; a refresh takes a new copy.
class SnapshotModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        QString field;  // a field of the dataset, or the name of a calculated column
        QString title;
        int width = -1; // pixels; -1 keeps the view's default
        // Calculated column: evaluated on the dataset's current row while the copy is taken.
        std::function<QString(const Dataset &)> calc = {};
    };

    explicit SnapshotModel(QVector<Column> columns, QStringList extraFields = {}, QObject *parent = nullptr);

    // Copies every row of an open dataset (from its first row; the cursor is left past the
    // end). Every column's field must exist: a missing one throws DatabaseError and leaves
    // the model empty.
    void load(Dataset &ds);
    void clear();

    const QVector<Column> &columns() const { return m_columns; }
    // Stored value of a column or extra field of a row; null when absent. A text held as bytes
    // is its text, as Dataset::asString reads it.
    QVariant value(int row, const QString &field) const;
    // Text as the grid shows it: Dataset::asString of the value (date-times as
    // "dd.MM.yyyy HH:mm:ss", a date alone when the time is midnight).
    QString displayText(int row, int column) const;

    // Titles, widths, read-only whole-row selection with grid lines.
    void setupView(QTableView *view, bool showTitles = true);
    // Widens columns whose title or rows need more room than their set width (the widths
    // were chosen for a smaller font than most desktops use), never below it; a column
    // without a set width gets what it needs.
    void fitColumns(QTableView *view, int maxWidth = 360) const;
    // The width the view needs to show all its columns whole, with its frame, its row
    // indicator and room for a vertical scroll bar.
    static int neededWidth(const QTableView *view);
    // Widens the window to the widest of its views' needed widths, as far as its screen allows;
    // never narrows it.
    static void widenToFit(QWidget *window, std::initializer_list<const QTableView *> views);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Cell
    {
        QVariant value;
        QString text;
    };
    static Cell cell(const Dataset &ds, const QString &field);

    QVector<Column> m_columns;
    QStringList m_extraFields;
    QStringList m_storedFields; // columns' fields then extra fields
    QVector<QVector<Cell>> m_rows;
};
