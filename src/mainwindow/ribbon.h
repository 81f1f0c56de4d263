#pragma once

#include <QFrame>
#include <QString>

class QAction;
class QHBoxLayout;
class QLabel;
class QToolButton;

// One group of a ribbon page: a row of large buttons with the group's caption below them.
class RibbonGroup : public QFrame {
    Q_OBJECT
public:
    explicit RibbonGroup(QWidget* parent = nullptr);

    // A large button that takes caption, icon, checked and enabled state from the command.
    QToolButton* addCommand(QAction* action);
    void setCaption(const QString& caption);
    QString caption() const;

private:
    QHBoxLayout* m_buttons;
    QLabel* m_caption;
};
