/*
 * Carries out the export controller's three steps and supplies the file writer they use. ask()
 * turns an operation into a Target through the dialogs. produce() builds the texts and writes them
 * through a FileWriter. deliver() moves a produced summary onto the clipboard. options() fixes the
 * Exporter options of a range report. AtomicFileWriter writes through QSaveFile and lists the save
 * file's named temporary with the pending temporaries; openFileName() recovers that name from the
 * open descriptor.
 */
#include "model/ExportController.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "model/QtText.hpp"
#include "vantery/base/PendingWrites.hpp"
#include "vantery/base/Text.hpp"

namespace vantery::app {

namespace {

std::string periodOf(const Exporter::Options& options) {
    return options.periodLabel.value_or("the selected period");
}

} // namespace

// A link count of 0 means the file has no name, so "" comes back without looking further.
std::string openFileName(int fd) {
    struct stat status = {};
    // An unnamed temporary has no link until it is put in place.
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_nlink == 0) return {};
#if defined(__linux__)
    char name[PATH_MAX];
    const auto link = "/proc/self/fd/" + std::to_string(fd);
    // readlink() writes no terminating NUL, so only n bytes are used. A result that fills the
    // buffer may be cut short, and one that does not start with '/' is not a file path; both give
    // "".
    const ssize_t n = ::readlink(link.c_str(), name, sizeof name);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof name || name[0] != '/') return {};
    return std::string(name, static_cast<std::size_t>(n));
#elif defined(__APPLE__)
    char name[PATH_MAX];
    if (::fcntl(fd, F_GETPATH, name) != 0) return {};
    return name;
#else
    return {};
#endif
}

std::optional<std::string> AtomicFileWriter::write(const std::string& path,
                                                   std::string_view contents) {
    // Where the folder's file system cannot hold an unnamed temporary (FUSE, NFS, SMB,
    // vfat) QSaveFile names one beside the target; listed, a quit or a stop signal that
    // does not wait for this write removes it. Declared first, it stays listed until
    // `file` has renamed or removed it.
    std::optional<fileio::ListedTemporary> listed;
    // QSaveFile writes beside the target and renames over it on commit; without the
    // direct-write fallback it never writes the target in place.
    QSaveFile file(qs(path));
    // Cancelling makes QSaveFile drop its temporary, so a failure leaves the target as it was. The
    // message names only the file, not its folder.
    const auto fail = [&](const QString& why) {
        file.cancelWriting();
        return ("could not write " + QFileInfo(file.fileName()).fileName() + " (" + why + ")")
            .toStdString();
    };
    bool opened = false;
    // The lambda opens the file while the listing is built and hands it the temporary's path. That
    // path is empty when the open failed or the temporary has no name.
    listed.emplace([&] {
        opened = file.open(QIODevice::WriteOnly);
        return opened ? openFileName(file.handle()) : std::string();
    });
    if (!opened) return fail(file.errorString());
    const auto size = static_cast<qint64>(contents.size());
    if (file.write(contents.data(), size) != size) return fail(file.errorString());
    // write() only fills Qt's buffer, and commit() renames even when the flush inside it
    // fails (a full disk): flush here and check what reached the file before renaming.
    if (!file.flush()) return fail(file.errorString());
    // Compares the file's size with the bytes given, which catches a short write that the flush
    // did not report.
    if (file.size() != size) return fail(QStringLiteral("only part of it was written"));
    if (!file.commit()) return fail(file.errorString());
    return std::nullopt;
}

// The checks run in order: first that a report exists, then that it is of the current selection,
// then that it holds a request. The first one that fails gives the reason.
std::optional<std::string> exportsUnavailable(const RangeExportState& s) {
    if (!s.reportRange || !s.reportSelection)
        return "Waiting for the selected range to be computed";
    if (*s.reportSelection != s.selection) return "Waiting for the new range to be computed";
    if (s.report.total.requests < 1)
        return "Nothing to export: no request in " + s.reportRange->title();
    return std::nullopt;
}

// For wrote, the last folder name is shown: "/home/u/exports" gives "3 files written to exports",
// and a count of 1 gives "1 file".
std::optional<std::string> ExportController::Outcome::message() const {
    switch (kind) {
    case Kind::wrote: {
        QString folder = QDir(qs(text)).dirName();
        if (folder.isEmpty()) folder = QDir::cleanPath(qs(text)); // "/" has no name of its own
        return std::to_string(count) + (count == 1 ? " file" : " files") + " written to " +
               folder.toStdString();
    }
    case Kind::copied:
        return "Summary copied — " + std::to_string(count) + " characters";
    case Kind::failed:
        return "Export failed: " + text;
    case Kind::cancelled:
        break;
    }
    return std::nullopt;
}

// The summary returns its Target at once and asks no dialog. For the two file exports, a cancelled
// dialog and an empty path both end as absent.
std::optional<ExportController::Target> ExportController::ask(ExportOperation operation,
                                                              const Exporter::Options& options,
                                                              ExportDialogs& dialogs) {
    std::optional<std::string> path;
    switch (operation) {
    case ExportOperation::projectCSV:
        path = dialogs.chooseCSVFile(
            Exporter::suggestedFileName(Exporter::Document::breakdown(Exporter::Axis::project),
                                        options),
            "The project breakdown for " + periodOf(options) + ".");
        break;
    case ExportOperation::everyBreakdown:
        path = dialogs.chooseFolder("Export here",
                                    "Every breakdown for " + periodOf(options) +
                                        ", one CSV per axis, plus the provenance document.");
        break;
    case ExportOperation::copySummary:
        return Target{operation, {}};
    }
    if (!path || path->empty()) return std::nullopt;
    return Target{operation, std::move(*path)};
}

// For the project CSV, the outcome's folder is the file's parent path. For every breakdown, all
// texts are built before the first write; the file count is the number of breakdown CSVs plus one
// for provenance. The summary writes nothing and counts its characters with
// text::characterCount().
ExportController::Product ExportController::produce(const Target& target, const Report& report,
                                                    const Exporter::Options& options,
                                                    FileWriter& files) {
    switch (target.operation) {
    case ExportOperation::projectCSV: {
        const auto csv = Exporter::breakdownCSV(report, Exporter::Axis::project, options);
        if (auto error = files.write(target.path, csv)) return {Outcome::failed(*error), {}};
        return {Outcome::wrote(1, QFileInfo(qs(target.path)).path().toStdString()), {}};
    }
    case ExportOperation::everyBreakdown: {
        std::vector<std::pair<std::string, std::string>> texts;
        for (auto& [axis, csv] : Exporter::allBreakdownCSVs(report, options))
            texts.emplace_back(
                Exporter::suggestedFileName(Exporter::Document::breakdown(axis), options),
                std::move(csv));
        texts.emplace_back(Exporter::suggestedFileName(Exporter::Document::provenance(), options),
                           Exporter::provenanceCSV(report, options));
        const QDir dir(qs(target.path));
        for (const auto& [name, csv] : texts)
            if (auto error = files.write(dir.filePath(qs(name)).toStdString(), csv))
                return {Outcome::failed(*error), {}};
        return {Outcome::wrote(static_cast<std::int64_t>(texts.size()), target.path), {}};
    }
    case ExportOperation::copySummary: {
        auto text = Exporter::clipboardSummary(report, options);
        const auto characters = static_cast<std::int64_t>(text::characterCount(text));
        return {Outcome::copied(characters), std::move(text)};
    }
    }
    // Reached only for an operation value outside the three named ones.
    return {Outcome::cancelled(), {}};
}

// The clipboard is touched only when the product carries text. A refusal turns the outcome into a
// failure; every other outcome passes through unchanged.
ExportController::Outcome ExportController::deliver(Product product, ClipboardSink& clipboard) {
    if (product.clipboardText && !clipboard.setText(*product.clipboardText))
        return Outcome::failed("the clipboard refused the text");
    return product.outcome;
}

// The period's end is the range's `through` day. Every CSV carries all rows, while the summary
// keeps its own limit of 10 rows per axis.
Exporter::Options ExportController::options(const DateRange& reportRange,
                                            std::vector<ScanCache::FileProvenance> sourceFiles,
                                            const Calendar& userCalendar, double now) {
    return Exporter::Options{
        .periodLabel = reportRange.title(),
        .from = reportRange.from,
        .to = reportRange.through,
        .generatedAt = now,
        .calendar = userCalendar,
        .limitPerAxis = std::nullopt,
        .sourceFiles = std::move(sourceFiles),
        .recordFilter = {},
        .byteOrderMark = false,
        .summaryAxes = {Exporter::Axis::project, Exporter::Axis::agent, Exporter::Axis::model},
        .summaryRowLimit = 10,
    };
}

} // namespace vantery::app
