#include "fenraw32/tests/fenraw32testsupport.h"

#include <QtTest>

class Test_fenraw32main : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_fenraw32main)
#include "test_fenraw32main.moc"
