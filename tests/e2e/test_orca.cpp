// The real program with a screen reader, by the keyboard alone: on a desktop
// of the test's own with openbox, Orca reads the program and speaks through
// speech-dispatcher's dummy output module, whose log holds every text Orca
// asked it to say. The walk goes from the reveal through the tree to a
// folder, plays, pauses by the menu, chooses each of the five modes, skips,
// opens and closes Info and stops; after each step the test waits until
// the speech it expects has been asked for and prints what was. No
// accessibility warning may appear on the program's output.

#include "Session.h"
#include "Tones.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int ToneMs = 6000;

} // namespace

class TestOrca : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keyboardWalkIsSpoken();

private:
    // What Orca asked to be said since the last step, in order.
    QStringList NewSpeech();
    // Presses keys (xdotool names), then waits until speech that contains
    // every one of expected has been asked for; prints the step's speech.
    bool Step(const QString& name, const QStringList& keys, const QStringList& expected,
              int timeoutMs = 15000);
    bool Key(const QStringList& keys);
    QString PlaybackStatus();
    QString Diagnosis();

    std::unique_ptr<QTemporaryDir> FDir;
    QString FFolder;
    std::unique_ptr<TSession> FSession;
    QProcessEnvironment FReaderEnv;
    QProcess FOrca;
    QProcess FProgram;
    QString FSpeechLog;
    qint64 FSpeechRead = 0;
    QStringList FStepSpeech;
};

void TestOrca::initTestCase() {
    for (const char* tool : {"Xvfb", "xdotool", "pulseaudio", "dbus-daemon", "openbox", "orca",
                             "speech-dispatcher"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/setup.sh installs it")
                                 .arg(QString::fromLatin1(tool))));
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                           QStringLiteral("/sonello-orca-XXXXXX"));
    QVERIFY(FDir->isValid());
    FFolder = FDir->path() + QStringLiteral("/toene");
    QVERIFY(QDir().mkpath(FFolder));
    for (const char* name : {"eins", "zwei"}) {
        QFile tone(FFolder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".wav"));
        QVERIFY(tone.open(QIODevice::WriteOnly));
        tone.write(Tones::SineWave(440, ToneMs, TSession::Rate));
    }

    FSession = std::make_unique<TSession>(FDir->path());
    QVERIFY2(FSession->Error.isEmpty(), qPrintable(FSession->Error));
    QVERIFY(FSession->StartWindowManager());

    // The reader's own home: its settings, and speech-dispatcher's, which
    // speaks through the dummy module into the session's null sink and logs
    // every message it is given.
    const QString home = FDir->path() + QStringLiteral("/home");
    const QString config = home + QStringLiteral("/.config");
    const QString logs = FDir->path() + QStringLiteral("/speech");
    QVERIFY(QDir().mkpath(config + QStringLiteral("/speech-dispatcher")));
    QVERIFY(QDir().mkpath(logs));
    QFile conf(config + QStringLiteral("/speech-dispatcher/speechd.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("LogLevel 5\nLogDir \"%1\"\nAudioOutputMethod \"pulse\"\n"
                              "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\n")
                   .arg(logs)
                   .toUtf8());
    conf.close();
    FSpeechLog = logs + QStringLiteral("/speech-dispatcher.log");
    FReaderEnv = FSession->Environment();
    FReaderEnv.insert(QStringLiteral("HOME"), home);
    FReaderEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    FReaderEnv.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    FReaderEnv.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    FOrca.setProcessEnvironment(FReaderEnv);
    FOrca.setStandardOutputFile(FDir->path() + QStringLiteral("/orca.log"));
    FOrca.setStandardErrorFile(FDir->path() + QStringLiteral("/orca.log"), QIODevice::Append);
    FOrca.start(QStringLiteral("orca"),
                {QStringLiteral("--replace"), QStringLiteral("-u"), home + QStringLiteral("/orca")});
    QVERIFY(FOrca.waitForStarted(20000));
    // Orca is up once it has announced itself.
    VERIFY_ELSE(TSession::WaitFor(FOrca,
                                  [this] {
                                      FStepSpeech += NewSpeech();
                                      return FStepSpeech.join(u' ').contains(
                                          QStringLiteral("Screen reader on"));
                                  },
                                  30000),
                Diagnosis());
    qInfo("orca: %s", qPrintable(FStepSpeech.join(QStringLiteral(" | "))));
    FStepSpeech.clear();

    QVERIFY(FSession->StartProgram(FProgram, QStringLiteral(SONELLO_PROGRAM)));
}

void TestOrca::cleanupTestCase() {
    if (FProgram.state() != QProcess::NotRunning) {
        Key({QStringLiteral("alt+F4")});
        const bool ended = TSession::WaitForEnd(FProgram, 30000);
        QVERIFY2(ended, "Alt+F4 did not end the program");
    }
    if (FOrca.state() != QProcess::NotRunning) {
        FOrca.terminate();
        if (!FOrca.waitForFinished(5000)) {
            FOrca.kill();
            FOrca.waitForFinished(5000);
        }
    }
    // speech-dispatcher ends by itself once its last client has gone.
    FSession.reset();
    FDir.reset();
}

QStringList TestOrca::NewSpeech() {
    QFile log(FSpeechLog);
    QStringList said;
    if (!log.open(QIODevice::ReadOnly) || log.size() <= FSpeechRead)
        return said;
    log.seek(FSpeechRead);
    const QByteArray bytes = log.readAll();
    // Only whole lines; a line still being written is read next time.
    const qsizetype end = bytes.lastIndexOf('\n');
    if (end < 0)
        return said;
    FSpeechRead += end + 1;
    static const QRegularExpression queued(QStringLiteral("Queueing message \\|(.*)\\| with"));
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    for (const QByteArray& line : bytes.left(end).split('\n')) {
        const QRegularExpressionMatch m = queued.match(QString::fromUtf8(line));
        if (m.hasMatch())
            said << m.captured(1).remove(markup).trimmed();
    }
    return said;
}

bool TestOrca::Key(const QStringList& keys) {
    QStringList args = {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")};
    return FSession->Run(QStringLiteral("xdotool"), args + keys);
}

QString TestOrca::PlaybackStatus() {
    QDBusConnection bus = QDBusConnection::connectToBus(FSession->BusAddress(),
                                                        QStringLiteral("orca-test-session"));
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.sonello"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.mpris.MediaPlayer2.Player"),
                      QStringLiteral("PlaybackStatus")});
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

bool TestOrca::Step(const QString& name, const QStringList& keys, const QStringList& expected,
                    int timeoutMs) {
    FStepSpeech.clear();
    if (!keys.isEmpty() && !Key(keys))
        return false;
    auto heard = [&] {
        FStepSpeech += NewSpeech();
        const QString all = FStepSpeech.join(u' ');
        for (const QString& e : expected)
            if (!all.contains(e))
                return false;
        return true;
    };
    const bool ok = TSession::WaitFor(FProgram, heard, timeoutMs);
    qInfo("%-28s %s", qPrintable(name + QLatin1Char(':')),
          qPrintable(FStepSpeech.join(QStringLiteral(" | "))));
    return ok;
}

QString TestOrca::Diagnosis() {
    QFile orca(FDir->path() + QStringLiteral("/orca.log"));
    QString orcaLog;
    if (orca.open(QIODevice::ReadOnly))
        orcaLog = QString::fromUtf8(orca.readAll().right(3000));
    return QStringLiteral("program running: ") + TSession::Running(FProgram) +
           QStringLiteral("\nprogram output:\n") + FSession->ProgramOutput() +
           QStringLiteral("\norca:\n") + orcaLog;
}

#define STEP(...) VERIFY_ELSE(Step(__VA_ARGS__), Diagnosis())

void TestOrca::keyboardWalkIsSpoken() {
    // The reveal: the window and the control with the focus, the list.
    STEP(QStringLiteral("reveal"), {}, {QStringLiteral("Sonello frame"), QStringLiteral("Dateien"),
                                        QStringLiteral("table")},
         60000);
    STEP(QStringLiteral("Tab"), {QStringLiteral("Tab")}, {QStringLiteral("Ordner tree")});
    STEP(QStringLiteral("Home"), {QStringLiteral("Home")}, {QStringLiteral("Arbeitsplatz")});
    STEP(QStringLiteral("Right (expands)"), {QStringLiteral("Right")}, {QStringLiteral("expanded")});
    STEP(QStringLiteral("Down"), {QStringLiteral("Down")}, {QStringLiteral("(/)")});
    // Down the folders by their names. The keys of one name form one
    // search; the next search begins only after a pause longer than the
    // view's search interval (400 ms), counted from the last key, which the
    // spoken name shows the program has taken.
    for (const QString& part :
         QDir::cleanPath(FFolder).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        STEP(QStringLiteral("Right (expands)"), {QStringLiteral("Right")},
             {QStringLiteral("expanded")});
        QTest::qWait(800);
        FStepSpeech.clear();
        VERIFY_ELSE(FSession->Run(QStringLiteral("xdotool"),
                                  {QStringLiteral("type"), QStringLiteral("--delay"),
                                   QStringLiteral("30"), part}),
                    Diagnosis());
        STEP(QStringLiteral("typed ") + part, {}, {part});
    }
    STEP(QStringLiteral("Tab to the list"), {QStringLiteral("Tab")},
         {QStringLiteral("Dateien"), QStringLiteral("table with 2 rows")});
    STEP(QStringLiteral("Home (a row)"), {QStringLiteral("Home")}, {QStringLiteral("eins")});
    STEP(QStringLiteral("Enter (the title)"), {QStringLiteral("Return")},
         {QStringLiteral("eins - Sonello")});
    STEP(QStringLiteral("F11 (the mode)"), {QStringLiteral("F11")},
         {QStringLiteral("Alle wiederholen")});
    // Pause by the menu bar in keyboard mode.
    STEP(QStringLiteral("Alt"), {QStringLiteral("alt")}, {QStringLiteral("Datei")});
    STEP(QStringLiteral("Down"), {QStringLiteral("Down")}, {QStringLiteral("Wiedergeben")});
    STEP(QStringLiteral("Down to Pause"), {QStringLiteral("Down")}, {QStringLiteral("Pause")});
    // The menu closes, the list has the focus again.
    STEP(QStringLiteral("Enter (paused)"), {QStringLiteral("Return")}, {QStringLiteral("Dateien")});
    VERIFY_ELSE(TSession::WaitFor(
                    FProgram, [this] { return PlaybackStatus() == QStringLiteral("Paused"); },
                    10000),
                PlaybackStatus() + QStringLiteral("\n") + Diagnosis());
    // The five modes: four by their keys, one by the menu only.
    STEP(QStringLiteral("F9"), {QStringLiteral("F9")}, {QStringLiteral("notification Wiedergeben")});
    STEP(QStringLiteral("F10"), {QStringLiteral("F10")}, {QStringLiteral("Track wiederholen")});
    STEP(QStringLiteral("F12"), {QStringLiteral("F12")},
         {QStringLiteral("Zufällige Wiedergabe")});
    STEP(QStringLiteral("F11"), {QStringLiteral("F11")}, {QStringLiteral("Alle wiederholen")});
    STEP(QStringLiteral("Alt, Right"), {QStringLiteral("alt"), QStringLiteral("Right")},
         {QStringLiteral("Wiedergabemodus")});
    STEP(QStringLiteral("Down, Down"), {QStringLiteral("Down"), QStringLiteral("Down")},
         {QStringLiteral("Diesen Track wiedergeben")});
    STEP(QStringLiteral("Enter (the mode)"), {QStringLiteral("Return")},
         {QStringLiteral("notification Diesen Track wiedergeben")});
    // Play on, and skip to the next entry (Alt+Right).
    STEP(QStringLiteral("Ctrl+Enter (plays on)"), {QStringLiteral("ctrl+Return")}, {});
    VERIFY_ELSE(TSession::WaitFor(
                    FProgram, [this] { return PlaybackStatus() == QStringLiteral("Playing"); },
                    10000),
                PlaybackStatus() + QStringLiteral("\n") + Diagnosis());
    STEP(QStringLiteral("Alt+Right (skips)"), {QStringLiteral("alt+Right")},
         {QStringLiteral("zwei - Sonello")});
    // Info by the menu, closed by a key.
    STEP(QStringLiteral("Alt, Left (Hilfe)"), {QStringLiteral("alt"), QStringLiteral("Left")},
         {QStringLiteral("Hilfe")});
    STEP(QStringLiteral("Down (Info)"), {QStringLiteral("Down")}, {QStringLiteral("Info")});
    STEP(QStringLiteral("Enter (Info opens)"), {QStringLiteral("Return")},
         {QStringLiteral("Info")});
    STEP(QStringLiteral("Escape (Info closes)"), {QStringLiteral("Escape")},
         {QStringLiteral("Sonello")});
    STEP(QStringLiteral("Ctrl+S (stops)"), {QStringLiteral("ctrl+s")},
         {QStringLiteral("Sonello")});
    VERIFY_ELSE(TSession::WaitFor(
                    FProgram, [this] { return PlaybackStatus() == QStringLiteral("Stopped"); },
                    10000),
                PlaybackStatus() + QStringLiteral("\n") + Diagnosis());

    // Nothing on the program's output warned of accessibility. Qt's bridge
    // also says when the reader took longer than 100 ms to answer for a key
    // (the key then goes on), and again when that answer comes after all:
    // that tells of the reader's pace, not of the program, and is counted
    // only.
    QFile log(FDir->path() + QStringLiteral("/sonello.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QStringList warnings;
    int late = 0;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.contains("keyEventError") ||
            line.contains("notifyKeyboardListenerCallback with no queued key")) {
            ++late;
            continue;
        }
        if (line.contains("Accessible") || line.contains("accessib") ||
            line.contains("indexOfChild") || line.contains("QSpi") || line.contains("AtSpi"))
            warnings << QString::fromUtf8(line);
    }
    qInfo("keys the reader answered late for: %d", late);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestOrca)
#include "test_orca.moc"
