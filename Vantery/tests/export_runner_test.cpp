// The store's export runner: outcomes arrive later with the texts and files the core's
// exporter makes for the published report, one export at a time, a cancelled dialog
// starts nothing, and a store destroyed meanwhile hands nothing back.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "StoreFixture.hpp"
#include "model/ExportRequest.hpp"
#include "model/ExportRunner.hpp"
#include "model/QuitGate.hpp"
#include "support/FakeExportServices.hpp"
#include "vantery/base/Text.hpp"

namespace vantery::app {
namespace {

using Outcome = ExportController::Outcome;
using testing::waitFor;

class ExportRunnerTest : public ::testing::Test {
  protected:
    testing::StoreFixture fx;
    std::unique_ptr<UsageStore> store;
    std::shared_ptr<testing::FakeDialogs> dialogs = std::make_shared<testing::FakeDialogs>();
    std::shared_ptr<testing::FakeClipboard> clipboard = std::make_shared<testing::FakeClipboard>();
    std::shared_ptr<testing::CountingWriter> writer = std::make_shared<testing::CountingWriter>();
    QObject context;
    std::optional<Outcome> outcome;
    int outcomes = 0;

    void SetUp() override {
        *fx.clock = fx.at(2025, 10, 5, 14, 0);
        fx.home.transcript("-w-app/a.jsonl",
                           testing::haikuLine("1", "2025-10-04T08:00:00Z", 2) +
                               testing::haikuLine("2", "2025-10-05T09:00:00Z", 3, "s2"));
        fx.home.transcript("-w-lib/b.jsonl", testing::haikuLine("3", "2025-10-02T08:00:00Z", 1));
        store = std::make_unique<UsageStore>(fx.options());
        QSignalSpy ranges(store.get(), &UsageStore::rangeReportChanged);
        ASSERT_TRUE(waitFor(ranges));
    }
    ExportRunner& runner() { return ExportRunner::of(*store); }
    void start(ExportOperation operation) {
        runner().start(operation, {dialogs, clipboard, writer}, &context, [this](const Outcome& o) {
            outcome = o;
            ++outcomes;
        });
    }
    bool waitForOutcome() {
        QSignalSpy running(&runner(), &ExportRunner::runningChanged);
        return runner().isRunning() ? running.wait(10'000) && outcome.has_value()
                                    : outcome.has_value();
    }
};

std::string readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<unreadable>";
}

TEST_F(ExportRunnerTest, EveryBreakdownArrivesLaterWithTheExportersTextsOneExportAtATime) {
    const QString folder = QString::fromStdString(fx.cacheDir / "exports");
    ASSERT_TRUE(QDir().mkpath(folder));
    dialogs->folder = folder.toStdString();
    auto request = currentExportRequest(*store);
    ASSERT_TRUE(request);
    request->options.sourceFiles = *request->sourceFiles;
    ASSERT_EQ(request->options.sourceFiles.size(), 2u);

    start(ExportOperation::everyBreakdown);
    EXPECT_FALSE(outcome); // the files are written on a worker
    EXPECT_TRUE(runner().isRunning());
    EXPECT_FALSE(runner().canStart());
    start(ExportOperation::copySummary); // refused while one runs
    EXPECT_EQ(dialogs->asked, 1);

    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(*outcome, Outcome::wrote(8, folder.toStdString()));
    EXPECT_EQ(outcomes, 1);
    EXPECT_EQ(clipboard->text, "what the user had");
    EXPECT_TRUE(runner().canStart());
    ASSERT_EQ(writer->names.size(), 8u);
    const auto& options = request->options;
    EXPECT_EQ(readFile(folder + "/" + QString::fromStdString(writer->names[1])),
              Exporter::breakdownCSV(*request->report, Exporter::Axis::rawCwd, options));
    // The provenance document lists the cache's files, read on the worker.
    EXPECT_EQ(readFile(folder + "/" + QString::fromStdString(writer->names.back())),
              Exporter::provenanceCSV(*request->report, options));
}

// The figure in a CSV line "<section>,<key>,<value>,…".
std::string csvValue(const std::string& csv, const std::string& key) {
    const auto at = csv.find("," + key + ",");
    if (at == std::string::npos) return "<absent>";
    const auto from = at + key.size() + 2;
    return csv.substr(from, csv.find_first_of(",\r\n", from) - from);
}

// A refresh that publishes while an export is on its way never mixes two snapshots into
// it: the provenance document's files are those of the report's refresh.
TEST_F(ExportRunnerTest, TheProvenanceReconcilesWithAReportAnotherRefreshHasOvertaken) {
    for (int round = 0; round < 10; ++round) {
        const auto request = currentExportRequest(*store);
        ASSERT_TRUE(request);
        const std::string id = "r" + std::to_string(round);
        fx.home.transcript("-w-app/" + id + ".jsonl",
                           testing::haikuLine(id, "2025-10-05T10:00:00Z", 1));
        QSignalSpy ranges(store.get(), &UsageStore::rangeReportChanged);
        store->refresh();
        ASSERT_TRUE(waitFor(ranges));
        ASSERT_GT(store->rangeReport().total.requests, request->report->total.requests);

        Exporter::Options options = request->options;
        options.sourceFiles = *request->sourceFiles;
        const std::string csv = Exporter::provenanceCSV(*request->report, options);
        EXPECT_EQ(csvValue(csv, "requests_seen_in_files"), csvValue(csv, "requests_in_report"))
            << "round " << round;
        EXPECT_EQ(csvValue(csv, "requests_in_report"),
                  std::to_string(request->report->total.requests));
    }
}

TEST_F(ExportRunnerTest, SummaryReachesTheClipboardBeforeItsOutcome) {
    start(ExportOperation::copySummary);
    EXPECT_EQ(clipboard->text, "what the user had");
    ASSERT_TRUE(waitForOutcome());
    const auto request = currentExportRequest(*store);
    EXPECT_EQ(clipboard->text, Exporter::clipboardSummary(*request->report, request->options));
    EXPECT_EQ(*outcome,
              Outcome::copied(static_cast<std::int64_t>(text::characterCount(clipboard->text))));
    EXPECT_EQ(dialogs->asked, 0);
}

TEST_F(ExportRunnerTest, ACancelledDialogEndsAtOnceAndStartsNoWork) {
    QSignalSpy running(&runner(), &ExportRunner::runningChanged);
    start(ExportOperation::projectCSV);
    EXPECT_EQ(outcome, Outcome::cancelled()); // delivered before start() returns
    EXPECT_FALSE(runner().isRunning());
    EXPECT_EQ(running.count(), 2); // disabled while the dialog was open, then enabled
    testing::drainBackgroundWork();
    EXPECT_EQ(outcomes, 1);
    EXPECT_TRUE(writer->names.empty());
}

// The real writer, holding the n-th file back until the test lets it go, and failing from
// the failFrom-th file on (never when 0).
struct HeldWriter : FileWriter {
    AtomicFileWriter real;
    int holdOn = 2;
    int failFrom = 0;
    std::atomic<int> calls{0};
    QSemaphore reached, go;
    std::optional<std::string> write(const std::string& path, std::string_view contents) override {
        const int call = ++calls;
        if (call == holdOn) {
            reached.release();
            go.acquire();
        }
        if (failFrom > 0 && call >= failFrom) return std::string("disk full");
        return real.write(path, contents);
    }
};

TEST_F(ExportRunnerTest, AQuitWaitsForTheExportBeingWrittenAndADeliberateSecondOneGivesItUp) {
    auto request = currentExportRequest(*store);
    ASSERT_TRUE(request);
    request->options.sourceFiles = *request->sourceFiles;
    std::map<std::string, std::string> texts; // every file of the export, by name
    for (auto& [axis, csv] : Exporter::allBreakdownCSVs(*request->report, request->options))
        texts[Exporter::suggestedFileName(Exporter::Document::breakdown(axis), request->options)] =
            csv;
    texts[Exporter::suggestedFileName(Exporter::Document::provenance(), request->options)] =
        Exporter::provenanceCSV(*request->report, request->options);
    ASSERT_EQ(texts.size(), 8u);
    const auto exportInto = [&](const std::string& name) {
        const QString folder = QString::fromStdString(fx.cacheDir / name);
        EXPECT_TRUE(QDir().mkpath(folder));
        dialogs->folder = folder.toStdString();
        auto held = std::make_shared<HeldWriter>();
        outcome.reset();
        runner().start(ExportOperation::everyBreakdown, {dialogs, clipboard, held}, &context,
                       [this](const Outcome& o) { outcome = o; });
        held->reached.acquire(); // the second file is on its way
        return std::pair{held, folder};
    };
    // What the folder holds: every entry must be one of the export's files, whole.
    const auto wholeFiles = [&](const QString& folder) {
        int whole = 0;
        for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            const auto it = texts.find(entry.toStdString());
            EXPECT_TRUE(it != texts.end()) << "stray " << entry.toStdString();
            if (it != texts.end() && readFile(folder + "/" + entry) == it->second) ++whole;
        }
        return whole;
    };
    QuitGate& gate = QuitGate::of(*store);
    auto now = std::chrono::steady_clock::time_point{};
    gate.setClock([&now] { return now; });
    EXPECT_TRUE(gate.admit()); // nothing is being written

    auto [held, folder] = exportInto("kept");
    QSignalSpy released(&gate, &QuitGate::released);
    EXPECT_FALSE(gate.admit());
    EXPECT_TRUE(gate.isHolding());
    now += std::chrono::seconds(5);
    EXPECT_FALSE(gate.admit()); // nothing has said yet that the quit waits
    gate.waitingShown();
    for (int repeat = 0; repeat < 50; ++repeat) { // a key held down, or clicked again and again
        now += std::chrono::milliseconds(40);
        EXPECT_FALSE(gate.admit());
    }
    now += QuitGate::sameQuit - std::chrono::milliseconds(1); // the second click of a double click
    EXPECT_FALSE(gate.admit());
    EXPECT_TRUE(gate.isHolding());
    held->go.release();
    ASSERT_TRUE(released.wait(10'000));
    EXPECT_FALSE(gate.isHolding());
    EXPECT_EQ(outcome, Outcome::wrote(8, folder.toStdString()));
    EXPECT_EQ(wholeFiles(folder), 8);
    EXPECT_TRUE(gate.admit()); // the quit that follows goes ahead

    auto [heldAgain, given] = exportInto("given-up");
    EXPECT_FALSE(gate.admit());
    gate.waitingShown();
    now += QuitGate::sameQuit;
    EXPECT_TRUE(gate.admit()); // the second quit does not wait
    EXPECT_TRUE(gate.abandonedExport());
    heldAgain->go.release();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcome->kind, Outcome::Kind::failed);
    // The file under way when the quit came is whole; no later one was begun.
    EXPECT_EQ(heldAgain->calls, 2);
    EXPECT_EQ(wholeFiles(given), 2);
    EXPECT_EQ(released.count(), 1);
}

TEST_F(ExportRunnerTest, AnExportFailingWhileAQuitWaitsCallsTheQuitOff) {
    dialogs->folder = fx.cacheDir / "full";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(*dialogs->folder)));
    auto held = std::make_shared<HeldWriter>();
    held->failFrom = 3;
    runner().start(ExportOperation::everyBreakdown, {dialogs, clipboard, held}, &context,
                   [this](const Outcome& o) { outcome = o; });
    held->reached.acquire();
    QuitGate& gate = QuitGate::of(*store);
    QSignalSpy released(&gate, &QuitGate::released), calledOff(&gate, &QuitGate::calledOff);
    EXPECT_FALSE(gate.admit());
    held->go.release();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcome, Outcome::failed("disk full")); // handed on to be shown, as without a quit
    EXPECT_FALSE(gate.isHolding());
    QCoreApplication::processEvents();
    EXPECT_EQ(released.count(), 0);
    EXPECT_EQ(calledOff.count(), 1);
    EXPECT_TRUE(gate.admit()); // the next quit, once the failure has been read, goes ahead
    EXPECT_FALSE(gate.abandonedExport());
}

TEST_F(ExportRunnerTest, AStoreOrContextGoneMidExportHearsNothing) {
    dialogs->file = fx.cacheDir / "out.csv";
    start(ExportOperation::projectCSV);
    ASSERT_TRUE(runner().isRunning());
    store.reset();
    testing::drainBackgroundWork();
    EXPECT_FALSE(outcome);

    SetUp();
    auto* gone = new QObject;
    runner().start(ExportOperation::copySummary, {dialogs, clipboard, writer}, gone,
                   [this](const Outcome& o) { outcome = o; });
    delete gone;
    QSignalSpy running(&runner(), &ExportRunner::runningChanged);
    ASSERT_TRUE(running.wait(10'000));
    EXPECT_FALSE(outcome);
    EXPECT_TRUE(runner().canStart()); // the export still ended
}

} // namespace
} // namespace vantery::app
