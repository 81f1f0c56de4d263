#pragma once

#include "dialogs/dialogstyle.h"

#include <QDialog>

#include <functional>

class AppContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TAdvSmoothButton;
namespace db {
class Dataset;
}

// The dialog that edits one line record: the current row of the lines window's dataset, which
// the caller has put into insert or edit mode. The dialog posts it; the caller cancels it when
// the dialog ends otherwise.
class TAdaugaline : public TFormDialog {
    Q_OBJECT
public:
    enum Result { ResultSave = 1, ResultCancel = 2 };

    explicit TAdaugaline(AppContext& ctx, QWidget* parent = nullptr);

    // The dataset whose current row the controls show and edit.
    void setDataset(db::Dataset* ds) { m_ds = ds; }

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* DBEdit1;     // C0 name
    QLineEdit* DBEdit2;     // C1 number
    QComboBox* DBComboBox1; // C2 device 1 .. 8
    QComboBox* DBComboBox2; // C3 slot 1 .. 30
    QCheckBox* DBCheckBox1; // C4 trunk
    TAdvSmoothButton* AdvSmoothButton1;
    TAdvSmoothButton* AdvSmoothButton2;

    // Shows a message to the user; a message box unless a caller replaces it.
    std::function<void(const QString&)> warn;

    // Loads the controls from the current row and puts the focus into the name.
    void FormShow() override;
    void applyTranslations();

public slots:
    // "Salvează": the changed controls go into the row and it is posted; result 1. A line number
    // that could lead a path out of its folder is refused with a message, and a row that cannot
    // be stored is told with the reason; the dialog then stays open.
    void AdvSmoothButton1Click();
    // "Renunţă": result 2.
    void AdvSmoothButton2Click();

protected:
    // Enter anywhere in the dialog confirms like "Salvează".
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    struct Shown {
        QString name;
        QString number;
        int device = -1;
        int slot = -1;
        int trunk = 0; // Qt::CheckState
    };
    Shown current() const;
    // The row's values as the controls show them.
    Shown inRow() const;
    void editAgain(bool inserting);

    AppContext& m_ctx;
    db::Dataset* m_ds = nullptr;
    Shown m_loaded;
};
