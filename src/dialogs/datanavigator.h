#pragma once

#include "platform/db/dataset.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

// A row of buttons that moves through a dataset and edits it: first, prior, next, last, insert,
// delete (after a question), post, cancel and refresh. A button is enabled only while its action
// applies to the dataset's state; an error of the dataset is dropped.
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel, nbRefresh };

    explicit TDBNavigator(QWidget* parent = nullptr);

    db::Dataset* DataSource() const { return m_ds; }
    void setDataSource(db::Dataset* ds);
    // The button of an action, named after it ("nbFirst" .. "nbRefresh").
    QPushButton* button(Button b) const { return m_buttons[b]; }
    void BtnClick(Button b);

    // The question asked before the current row is deleted; the asking itself can be replaced.
    QString DeleteQuestion;
    std::function<bool(const QString& question)> confirm;
    // When set, the insert button calls it in place of appending a row.
    std::function<void()> OnBtnInsert;

private:
    void updateButtons();

    QPointer<db::Dataset> m_ds;
    QPushButton* m_buttons[nbRefresh + 1];
};
