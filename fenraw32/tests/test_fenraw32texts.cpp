#include "fenraw32/tests/fenraw32testsupport.h"

#include <QtTest>

class Test_fenraw32texts : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_fenraw32texts)
#include "test_fenraw32texts.moc"
