#include "fenraw32/tests/fenraw32testsupport.h"

#include <QtTest>

class Test_fenraw32startup : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_fenraw32startup)
#include "test_fenraw32startup.moc"
