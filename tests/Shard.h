#pragma once
// A Qt Test program whose functions are shared out over several processes:
// with SONELLO_TEST_SHARD=i/n (0 <= i < n) in the environment and no
// function named on the command line, a process runs the test functions
// whose place among the object's functions, counted from 0 in the order of
// their declaration, leaves i when divided by n. So every function runs in
// exactly one of the n processes, also one added later. Without the variable
// all run, as with QTEST_MAIN.

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QtTest>

#include <cstdio>

inline int RunShard(QObject& test, int argc, char** argv) {
    const QByteArray shard = qgetenv("SONELLO_TEST_SHARD");
    bool named = false;
    for (int i = 1; i < argc; ++i)
        named = named || argv[i][0] != '-';
    if (shard.isEmpty() || named)
        return QTest::qExec(&test, argc, argv);
    const QList<QByteArray> parts = shard.split('/');
    bool okIndex = false, okCount = false;
    const int index = parts.size() == 2 ? parts[0].toInt(&okIndex) : -1;
    const int count = parts.size() == 2 ? parts[1].toInt(&okCount) : 0;
    if (!okIndex || !okCount || count < 1 || index < 0 || index >= count) {
        std::fprintf(stderr, "SONELLO_TEST_SHARD must be i/n with 0 <= i < n, not %s\n",
                     shard.constData());
        return 2;
    }
    static const QList<QByteArray> Fixtures = {"initTestCase", "cleanupTestCase", "init",
                                               "cleanup"};
    const QMetaObject* meta = test.metaObject();
    QList<QByteArray> mine;
    int place = 0;
    for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
        const QMetaMethod method = meta->method(m);
        const QByteArray name = method.name();
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || Fixtures.contains(name) || name.endsWith("_data"))
            continue;
        if (place++ % count == index)
            mine << name;
    }
    std::fprintf(stderr, "shard %d of %d: %s\n", index + 1, count, mine.join(' ').constData());
    if (mine.isEmpty())
        return 0;
    QList<char*> args(argv, argv + argc);
    for (QByteArray& name : mine)
        args << name.data();
    return QTest::qExec(&test, int(args.size()), args.data());
}
