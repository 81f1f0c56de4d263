#pragma once

#include <QApplication>

// The program's application object. An exception that escapes an event handler ends up here and
// is dropped: nothing is shown, nothing is logged, the program goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    class QtRuntimeFolder;
    TApplication(int& argc, char** argv, const QtRuntimeFolder&);
};
