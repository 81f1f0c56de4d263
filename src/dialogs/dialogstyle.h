#pragma once

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

class QHBoxLayout;
class QTableView;
class QLineEdit;
class QSpinBox;

namespace db {
class Dataset;
class DatasetModel;
} // namespace db

// The look shared by the settings dialogs: colours are 32-bit values in blue-green-red order,
// as they are stored.
namespace dlgstyle {

inline constexpr quint32 ButtonHover = 4760831;   // orange, under the mouse
inline constexpr quint32 ButtonNormal = 14983267; // blue
inline constexpr quint32 SkyBlue = 0x00F0CAA6;    // dialog background
inline constexpr quint32 GridSelected = 0x00A9EBFE;
inline constexpr quint32 GridOdd = 0x00EDDAC9;
inline constexpr quint32 GridEven = 0x00F5EBE2;
inline constexpr quint32 GridFixed = 0x00DBB08E;

// Gives a dialog its sky-blue background.
void paintDialog(QWidget* w);
// A warning box over window, with the window's title: the text, and the reason on a line of its
// own when there is one.
void warn(QWidget* window, const QString& text, const QString& reason = {});
// A spin box standing for an edit with its up-down control: the spin box is named upDownName,
// its inner edit editName; inner edit returned through edit.
QSpinBox* upDown(QWidget* parent, const QString& upDownName, const QString& editName, int min, int max,
                 QLineEdit** edit);

// The grid of a dialog over dataset: the model DataSource1 (returned through model) and the
// read-only view DBGrid1 that selects one whole row.
QTableView* datasetGrid(QWidget* parent, db::Dataset& dataset, db::DatasetModel** model);

} // namespace dlgstyle

// A dialog with the form's handlers: FormShow runs when the program shows the window (not when
// the window system restores it), FormClose however the window closes, before it is hidden.
class TFormDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    virtual void FormShow() = 0;
    virtual void FormClose() {}
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
};

// A dialog button: blue, orange while the mouse is over it (until it leaves or the button hides),
// never takes the keyboard focus.
class TAdvSmoothButton : public QPushButton {
    Q_OBJECT
public:
    explicit TAdvSmoothButton(const QString& text, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& c);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool event(QEvent* e) override;

private:
    void lightIf(bool hover);

    QColor m_color;
};

// A label that reports a click, for captions that open the picker beside them.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

namespace dlgstyle {

// The buttons "Setează", "Renunţă" and "Iniţializare" of a settings dialog, named
// AdvSmoothButton1 .. 3, in a row with "Iniţializare" apart at the right. Returns the row.
QHBoxLayout* settingsButtons(QWidget* dialog, TAdvSmoothButton*& set, TAdvSmoothButton*& cancel,
                             TAdvSmoothButton*& reset);

// The same buttons, each wired to its handler.
template <class Dialog>
QHBoxLayout* settingsButtons(Dialog* dialog, TAdvSmoothButton*& set, TAdvSmoothButton*& cancel,
                             TAdvSmoothButton*& reset, void (Dialog::*onSet)(), void (Dialog::*onCancel)(),
                             void (Dialog::*onReset)()) {
    QHBoxLayout* row = settingsButtons(dialog, set, cancel, reset);
    QObject::connect(set, &QPushButton::clicked, dialog, onSet);
    QObject::connect(cancel, &QPushButton::clicked, dialog, onCancel);
    QObject::connect(reset, &QPushButton::clicked, dialog, onReset);
    return row;
}

} // namespace dlgstyle
