// The export controller over fake dialogs, clipboard and writer: which files a folder
// export writes and in what order, what a failure leaves behind, cancels, the outcome
// texts, the options named after the report's own range, and the atomic writer.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

#include "model/ExportController.hpp"
#include "support/FakeExportServices.hpp"
#include "vantery/base/PendingWrites.hpp"
#include "vantery/base/Text.hpp"
#include "vantery/report/Aggregator.hpp"

using namespace vantery;
using namespace vantery::app;
using Outcome = ExportController::Outcome;

namespace {

using vantery::app::testing::CountingWriter;
using vantery::app::testing::FakeClipboard;
using vantery::app::testing::FakeDialogs;

std::string readFile(const QString& path) {
    QFile f(path);
    // An unreadable file yields a marker that no expected CSV equals, so the comparison fails
    // visibly.
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll().toStdString();
}

QStringList filesIn(const QString& folder) {
    // Hidden entries are listed so that a leftover dot-named temporary would show up. Sorting by
    // name lets results compare with a sorted expectation.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

/// A file-size limit stands in for a full disk: a write past it fails (EFBIG) instead of
/// raising SIGXFSZ. The old limit comes back at the end of the scope.
class FileSizeLimit {
  public:
    // The handler is swapped in the initializer, before the limit is lowered, and the previous one
    // is kept for the destructor.
    explicit FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Only the soft limit is lowered, and the hard limit stays as it was, so the destructor
        // can raise the soft one back.
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        // ok_ stays false when setrlimit fails; the test asserts it before relying on the limit.
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // Restores the limit first, then the handler. Neither call's result is checked.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    void (*oldHandler_)(int);
    bool ok_ = false;
};

// Every record carries the same token counts and source home, so rows differ only by time, model,
// session, folder and agent.
UsageRecord record(double ts, std::string model, std::string session, std::string cwd,
                   AgentIdentity agent) {
    UsageRecord r;
    r.timestamp = ts;
    r.model = std::move(model);
    r.sessionId = std::move(session);
    r.rawCwd = std::move(cwd);
    r.agent = std::move(agent);
    r.sourceHome = ".claude";
    r.input = 1200;
    r.output = 300;
    r.cacheRead = 5000;
    return r;
}

class ExportControllerTest : public ::testing::Test {
  protected:
    // Dereferenced unchecked: the zone must exist in the system's time-zone data.
    Calendar calendar = *Calendar::named("Europe/Paris");
    DateRange range{LocalDay::fromYMD(2026, 3, 9), LocalDay::fromYMD(2026, 3, 10)};
    // Two days, so the report has no hours: seven axes hold rows.
    Report report =
        Aggregator(calendar, ProjectResolver("/home/u", false))
            .report(
                std::vector<UsageRecord>{
                    record(calendar.instantOf(range.from, 10, 0, 0), "claude-sonnet-4-5", "s1",
                           "/home/u/café", AgentIdentity::mainSession()),
                    record(calendar.instantOf(range.through, 15, 30, 0), "claude-opus-4-1", "s2",
                           "/home/u/👩‍👩‍👧 tools",
                           AgentIdentity::named("scout", "a1b2c3d4e5")),
                },
                range, ScanDiagnostics{});
    // Evening of the last day, after both records.
    double now = calendar.instantOf(range.through, 18, 0, 0);
    // Built from the same range, so every suggested file name ends in 2026-03-09-2026-03-10.
    Exporter::Options options = ExportController::options(range, {}, calendar, now);

    // Each test gets its own temporary folder, which is removed along with the fixture.
    QTemporaryDir temp;
    QString exports = temp.filePath("exports");
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    CountingWriter writer;

    // The exports folder must exist before a dialog can return it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(exports)); }

    /// The three steps in a row, as the runner takes them across threads.
    Outcome run(ExportOperation operation) {
        // An empty target ends the run as cancelled before produce or deliver, so the writer and
        // clipboard stay untouched.
        const auto target = ExportController::ask(operation, options, dialogs);
        if (!target) return Outcome::cancelled();
        return ExportController::deliver(
            ExportController::produce(*target, report, options, writer), clipboard);
    }
};

} // namespace

TEST_F(ExportControllerTest, SaveAllWritesSevenBreakdownsThenProvenanceForAMultiDayRange) {
    dialogs.folder = exports.toStdString();
    const Outcome outcome = run(ExportOperation::everyBreakdown);

    // Eight files: seven breakdown axes plus the provenance document.
    EXPECT_EQ(outcome, Outcome::wrote(8, exports.toStdString()));
    EXPECT_EQ(outcome.message(), "8 files written to exports");
    // A trailing slash on the folder does not change the message, which shows the folder's last
    // name.
    EXPECT_EQ(Outcome::wrote(8, exports.toStdString() + "/").message(), outcome.message());
    // The root has no last name, so it shows as it is.
    EXPECT_EQ(Outcome::wrote(8, "/").message(), "8 files written to /");
    EXPECT_EQ(dialogs.prompt, "Export here");
    EXPECT_EQ(dialogs.message, "Every breakdown for 2026-03-09 → 2026-03-10, one CSV per axis, "
                               "plus the provenance document.");

    const std::string p = "-2026-03-09-2026-03-10.csv";
    const std::vector<std::string> order = {"vantery-project" + p,     "vantery-raw_cwd" + p,
                                            "vantery-session" + p,     "vantery-agent" + p,
                                            "vantery-model" + p,       "vantery-day" + p,
                                            "vantery-source_home" + p, "vantery-provenance" + p};
    // The writer's names record call order: project first, provenance last.
    EXPECT_EQ(writer.names, order);
    // Exactly these files: no hour file, no temporary left behind.
    QStringList expected;
    for (const auto& n : order)
        expected << QString::fromStdString(n);
    expected.sort();
    EXPECT_EQ(filesIn(exports), expected);
    // Only the model and provenance contents are compared in full; the rest are checked by name.
    EXPECT_EQ(readFile(exports + "/vantery-model" + QString::fromStdString(p)),
              Exporter::breakdownCSV(report, Exporter::Axis::model, options));
    EXPECT_EQ(readFile(exports + "/vantery-provenance" + QString::fromStdString(p)),
              Exporter::provenanceCSV(report, options));
}

TEST_F(ExportControllerTest, AFailedThirdWriteKeepsTheFirstTwoAndStops) {
    dialogs.folder = exports.toStdString();
    // failOn counts calls from 1, so the first two writes succeed and the third fails.
    writer.failOn = 3;
    const Outcome outcome = run(ExportOperation::everyBreakdown);

    EXPECT_EQ(outcome, Outcome::failed("disk full"));
    EXPECT_EQ(outcome.message(), "Export failed: disk full");
    // The failed call is recorded too, which makes three names.
    EXPECT_EQ(writer.names.size(), 3u); // nothing attempted after the failure
    // The failed third file leaves nothing in the folder.
    EXPECT_EQ(filesIn(exports), (QStringList{"vantery-project-2026-03-09-2026-03-10.csv",
                                             "vantery-raw_cwd-2026-03-09-2026-03-10.csv"}));
}

TEST_F(ExportControllerTest, AFullDiskEndsSaveAllWithNoFileCutShort) {
    std::vector<std::pair<QString, std::string>> texts;
    for (auto& [axis, csv] : Exporter::allBreakdownCSVs(report, options))
        texts.emplace_back(QString::fromStdString(Exporter::suggestedFileName(
                               Exporter::Document::breakdown(axis), options)),
                           std::move(csv));
    texts.emplace_back(QString::fromStdString(
                           Exporter::suggestedFileName(Exporter::Document::provenance(), options)),
                       Exporter::provenanceCSV(report, options));
    // Room for the first file: every file up to the first longer one fits, that one fails.
    const std::size_t room = texts[0].second.size();
    std::size_t fits = 1;
    // With sizes 400, 380 and 420, fits ends at 2 and the third file is the one expected to fail.
    while (fits < texts.size() && texts[fits].second.size() <= room)
        ++fits;
    // If no later file were longer, the limit would never trip and the test would prove nothing.
    ASSERT_LT(fits, texts.size());

    dialogs.folder = exports.toStdString();
    Outcome outcome;
    {
        // The scope lifts the limit before the assertions read files back.
        FileSizeLimit limit(room);
        ASSERT_TRUE(limit.ok());
        outcome = run(ExportOperation::everyBreakdown);
    }
    EXPECT_EQ(outcome.kind, Outcome::Kind::failed);
    // An rfind at position 0 checks that the text starts with the failing file's name; whatever
    // follows may be the system's error text.
    EXPECT_EQ(outcome.text.rfind("could not write " + texts[fits].first.toStdString(), 0), 0u)
        << outcome.text;
    QStringList written;
    for (std::size_t i = 0; i < fits; ++i) {
        written << texts[i].first;
        EXPECT_EQ(readFile(exports + "/" + texts[i].first), texts[i].second);
    }
    written.sort();
    // The folder holds exactly the files that fit, each one whole, and nothing of the file that
    // failed.
    EXPECT_EQ(filesIn(exports), written);
}

TEST_F(ExportControllerTest, ProjectCSVWritesTheChosenFile) {
    const QString path = exports + "/invoice.csv";
    dialogs.file = path.toStdString();
    const Outcome outcome = run(ExportOperation::projectCSV);

    // A single-file export reports the folder holding the chosen file.
    EXPECT_EQ(outcome, Outcome::wrote(1, exports.toStdString()));
    EXPECT_EQ(outcome.message(), "1 file written to exports");
    EXPECT_EQ(dialogs.suggestedName, "vantery-project-2026-03-09-2026-03-10.csv");
    EXPECT_EQ(dialogs.message, "The project breakdown for 2026-03-09 → 2026-03-10.");
    EXPECT_EQ(readFile(path), Exporter::breakdownCSV(report, Exporter::Axis::project, options));

    // A write error becomes the outcome rather than passing for success.
    writer.failOn = 2;
    // The writer's count carries over from the first run, so failOn 2 hits this run's only write.
    EXPECT_EQ(run(ExportOperation::projectCSV), Outcome::failed("disk full"));
}

TEST_F(ExportControllerTest, CancellingEitherDialogWritesNothing) {
    // The fake has no folder or file set yet, so both operations end cancelled.
    EXPECT_EQ(run(ExportOperation::everyBreakdown), Outcome::cancelled());
    EXPECT_EQ(run(ExportOperation::projectCSV), Outcome::cancelled());
    // An empty path counts as a cancel, not as a target.
    dialogs.file = "";
    EXPECT_EQ(run(ExportOperation::projectCSV), Outcome::cancelled());
    EXPECT_TRUE(writer.names.empty());
    // A cancel has no message to show.
    EXPECT_EQ(Outcome::cancelled().message(), std::nullopt);

    // Without a period label both dialogs name "the selected period".
    options.periodLabel.reset();
    // The run ends cancelled, but the dialog still records the message it was shown.
    run(ExportOperation::everyBreakdown);
    EXPECT_EQ(dialogs.message, "Every breakdown for the selected period, one CSV per axis, plus "
                               "the provenance document.");
    run(ExportOperation::projectCSV);
    EXPECT_EQ(dialogs.message, "The project breakdown for the selected period.");
}

TEST_F(ExportControllerTest, CopySummaryCountsUserPerceivedCharacters) {
    const Outcome outcome = run(ExportOperation::copySummary);
    ASSERT_EQ(clipboard.text, Exporter::clipboardSummary(report, options));
    // "é" as one scalar and the family emoji (five scalars, eight UTF-16 units) are one
    // character each.
    const auto characters = static_cast<std::int64_t>(text::characterCount(clipboard.text));
    EXPECT_EQ(outcome, Outcome::copied(characters));
    const auto utf16 = QString::fromStdString(clipboard.text).size();
    // Each family emoji is eight UTF-16 units but one character, a gap of seven. The character
    // count must therefore fall at least seven below the UTF-16 length.
    EXPECT_LT(characters, utf16 - 6);
    EXPECT_EQ(outcome.message(), "Summary copied — " + std::to_string(characters) + " characters");
    // The wording keeps the plural even for one character.
    EXPECT_EQ(Outcome::copied(1).message(), "Summary copied — 1 characters");

    // A refused text fails, and the clipboard keeps what it held.
    clipboard.accepts = false;
    clipboard.text = "what the user had";
    const Outcome refused = run(ExportOperation::copySummary);
    EXPECT_EQ(refused.message(), "Export failed: the clipboard refused the text");
    EXPECT_EQ(clipboard.text, "what the user had");
}

TEST_F(ExportControllerTest, OptionsNameTheReportsOwnRange) {
    const DateRange march{LocalDay::fromYMD(2026, 3, 1), LocalDay::fromYMD(2026, 3, 31)};
    const auto o = ExportController::options(march, {}, calendar, now);
    // A whole month is labelled by its name, and that label becomes "march-2026" in the suggested
    // file name.
    EXPECT_EQ(o.periodLabel, "March 2026");
    EXPECT_EQ(o.from, march.from);
    EXPECT_EQ(o.to, march.through);
    EXPECT_EQ(o.generatedAt, now);
    EXPECT_EQ(o.calendar, calendar);
    // The defaults: no per-axis limit, no byte order mark, and a summary of three axes with ten
    // rows each.
    EXPECT_FALSE(o.limitPerAxis.has_value());
    EXPECT_FALSE(o.byteOrderMark);
    EXPECT_EQ(o.summaryAxes,
              (std::vector<Exporter::Axis>{Exporter::Axis::project, Exporter::Axis::agent,
                                           Exporter::Axis::model}));
    EXPECT_EQ(o.summaryRowLimit, 10);
    EXPECT_EQ(Exporter::suggestedFileName(Exporter::Document::provenance(), o),
              "vantery-provenance-march-2026.csv");
}

TEST_F(ExportControllerTest, ExportsWaitForAReportOfTheCurrentSelectionWithRequests) {
    // Noon on the first and last days of the published range.
    const RangeSelection custom(RangePreset::custom, calendar.instantOf(range.from, 12, 0, 0),
                                calendar.instantOf(range.through, 12, 0, 0), now, calendar);
    // A different preset stands for a selection changed since the report was published.
    const RangeSelection other(RangePreset::last7Days, std::nullopt, std::nullopt, now, calendar);
    const std::optional<DateRange> published = range;
    const std::optional<RangeSelection> publishedFor = custom;
    // A refresh recomputing the same selection leaves its report valid: no wait.
    EXPECT_EQ(exportsUnavailable({report, published, publishedFor, custom}), std::nullopt);
    // A report published for another selection is stale, so exports wait.
    EXPECT_EQ(exportsUnavailable({report, published, publishedFor, other}),
              "Waiting for the new range to be computed");
    // With nothing published yet, the first-computation wording is used.
    EXPECT_EQ(exportsUnavailable({report, std::nullopt, std::nullopt, custom}),
              "Waiting for the selected range to be computed");
    // A report without requests names the range in its refusal.
    const Report empty;
    EXPECT_EQ(exportsUnavailable({empty, published, publishedFor, custom}),
              "Nothing to export: no request in " + range.title());
}

TEST(AtomicFileWriter, ReplacesTheTargetInsteadOfRewritingIt) {
    QTemporaryDir temp;
    const QString target = temp.filePath("out.csv");
    const QString witness = temp.filePath("witness");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The old content is longer than the new one.
        f.write("an older, longer content\n");
    }
    // A second name for the old file: written in place, it would change too.
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(witness).constData()),
              0);

    AtomicFileWriter writer;
    // nullopt means success; a failure comes back as its message.
    EXPECT_EQ(writer.write(target.toStdString(), "new\n"), std::nullopt);
    EXPECT_EQ(readFile(target), "new\n");
    EXPECT_EQ(readFile(witness), "an older, longer content\n");
    // No temporary file remains beside the target.
    EXPECT_EQ(filesIn(temp.path()), (QStringList{"out.csv", "witness"}));
}

TEST(AtomicFileWriter, AFailureNamesTheFileAndLeavesNothing) {
    QTemporaryDir temp;
    AtomicFileWriter writer;
    // The parent folder does not exist, so the write cannot start.
    const auto missingFolder = writer.write(temp.filePath("gone/out.csv").toStdString(), "x");
    ASSERT_TRUE(missingFolder.has_value());
    // The message opens with the file's base name, not its full path, followed by a reason in
    // parentheses.
    EXPECT_EQ(missingFolder->rfind("could not write out.csv (", 0), 0u) << *missingFolder;

    // A folder already occupies the target's name.
    ASSERT_TRUE(QDir(temp.path()).mkdir("taken.csv"));
    EXPECT_TRUE(writer.write(temp.filePath("taken.csv").toStdString(), "x").has_value());
    // The folder survives the failed write.
    EXPECT_TRUE(QFileInfo(temp.filePath("taken.csv")).isDir());
    // filesIn lists files only, so the folder does not count; an empty list means no temporary was
    // left.
    EXPECT_TRUE(filesIn(temp.path()).isEmpty());
}

// Where QSaveFile names its temporary (FUSE, NFS, SMB, vfat), the writer lists the name its
// descriptor has, so that a stop removes it; once unlinked it has no name to list.
TEST(AtomicFileWriter, AStopRemovesANamedTemporary) {
    QTemporaryDir temp;
    QFile named(temp.filePath("out.csv.qtvFGR"));
    ASSERT_TRUE(named.open(QIODevice::WriteOnly));
    // The open descriptor maps back to the file's canonical path.
    EXPECT_EQ(openFileName(named.handle()),
              QFileInfo(named.fileName()).canonicalFilePath().toStdString());
    {
        const fileio::ListedTemporary listed([&] { return openFileName(named.handle()); });
        // The listed file is deleted while its descriptor is still open.
        fileio::removePendingTemporaries();
        EXPECT_TRUE(filesIn(temp.path()).isEmpty());
    }
    // The descriptor is still open but now maps to an empty name.
    EXPECT_EQ(openFileName(named.handle()), "");
}
