// LIBV inside a running Qt application shows the about box with the library's text.

#include "abouttext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>

// Calls LIBV through dlopen while a QApplication runs, with a timer standing in for the user who
// reads and closes the box.
class TestLibvAbout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheAboutBoxAndReturnsOk();
};

void TestLibvAbout::showsTheAboutBoxAndReturnsOk()
{
    void* library = ::dlopen(KELDALIB_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(library != nullptr, ::dlerror());
    auto libv = reinterpret_cast<int (*)()>(::dlsym(library, "LIBV"));
    QVERIFY(libv != nullptr);

    QString shownText;
    QTimer closer;
    closer.setInterval(10);
    // libv() blocks until the modal box closes, so the box can only be answered from its event
    // loop; the timer must therefore be running before the call.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box is not up yet; the next tick, 10 ms later, looks again.
        if (box == nullptr)
            return;
        shownText = box->text();
        box->button(QMessageBox::Ok)->click();
        closer.stop();
    });
    closer.start();
    QCOMPARE(libv(), 1);
    QCOMPARE(shownText, QString::fromLatin1(ExpectedAboutText));
    ::dlclose(library);
}

QTEST_MAIN(TestLibvAbout)
#include "test_libv_about.moc"
