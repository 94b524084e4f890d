#include "platform/textfiles/report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QStandardPaths>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/format.h"
#include "platform/windows/printout.h"

namespace platform {

namespace {
// Between a hidden listing's name and the letters that make it unique.
const QString PartialMark = QStringLiteral(".printing-");
}  // namespace

class ReportImpl {
public:
    explicit ReportImpl(const ReportDef& d) : def(d), variables(d.detail.controls.size()) {}
    // A printout never closed is no listing either.
    ~ReportImpl() {
        if (state == State::Printing) abandon();
    }

    void open() {
        if (state == State::Closed) state = State::Open;
    }

    void print() {
        // The program is to end: a listing cut short is no listing.
        if ((state == State::Open || state == State::Printing) && detail::endAsked()) abandon();
        if (state == State::Open) state = begin() ? State::Printing : State::Failed;
        if (state != State::Printing) return;
        const int band = def.detail.height;
        if (bandsOnPage > 0 && used + band > def.height) {
            printer->newPage();
            used = 0;
            bandsOnPage = 0;
        }
        const int bandX = def.detail.x == DefaultSize ? def.x : def.detail.x;
        const int bandY = def.y + used;
        const QFontMetricsF metrics(painter.font(), printer);
        for (std::size_t i = 0; i < def.detail.controls.size(); ++i) {
            const ControlDef& c = def.detail.controls[i];
            if (!variables[i]) continue;
            const QString text = QString::fromStdString(variableText(*variables[i], c.picture));
            // As wide as its text: a line longer than the body runs on to the paper's edge.
            painter.drawText(point(bandX + c.x, bandY + c.y) + QPointF(0, metrics.ascent()), text);
        }
        used += band;
        ++bandsOnPage;
    }

    void close() {
        const State was = state;
        state = State::Closed;
        bool printed = was == State::Printing && painter.end();
        // The file takes its name once it is whole.
        if (!partial.isEmpty()) {
            printed = printed && std::rename(partial.toLocal8Bit().constData(),
                                             target.toLocal8Bit().constData()) == 0;
            if (!printed) QFile::remove(partial);
        }
        release();
        if (was != State::Printing && was != State::Failed) return;
        if (!printed)
            message(savedAs.isEmpty()
                        ? "The listing could not be printed."
                        : "The listing could not be saved as " + savedAs.toStdString() + ".",
                    "Print", Icon::Exclamation, BtnOK, BtnOK);
        else if (!savedAs.isEmpty())
            message("No printer is set up: the listing was saved as " + savedAs.toStdString() + ".",
                    "Print", Icon::None, BtnOK, BtnOK);
    }

    ReportDef def;
    std::vector<std::optional<FieldRef>> variables;

private:
    // The chosen printer, or a PDF file of our own when it has nowhere to print.
    // A file is written under a name of its own beside the one asked for.
    bool begin() {
        QPrinter& chosen = detail::chosenPrinter();
        const bool toPdf = chosen.outputFormat() == QPrinter::PdfFormat;
        savedAs.clear();
        printer = &chosen;
        target = toPdf ? chosen.outputFileName() : QString();
        if (toPdf ? chosen.outputFileName().isEmpty() : !chosen.isValid()) {
            own = std::make_unique<QPrinter>(QPrinter::HighResolution);
            own->setOutputFormat(QPrinter::PdfFormat);
            own->setPageLayout(chosen.pageLayout());
            savedAs = pdfPath();
            target = savedAs;
            printer = own.get();
        }
        if (!target.isEmpty()) {
            const QFileInfo name(target);
            removeAbandoned(name.absolutePath());
            if (!startPartial(name)) return false;
            printer->setOutputFileName(partial);
        }
        printer->setDocName(QString::fromStdString(def.title.empty() ? def.label : def.title));
        used = 0;
        bandsOnPage = 0;
        if (!painter.begin(printer)) return false;
        painter.setFont(detail::mapFont(def.font, painter.font()));
        // The measures count from the paper's edge, the painter from the printable area's.
        origin = printer->pageRect(QPrinter::DevicePixel).topLeft() -
                 printer->paperRect(QPrinter::DevicePixel).topLeft();
        return true;
    }

    // The file being written is held locked while it is, so that a print that
    // was killed midway leaves a file that nobody holds. One that another
    // print's clean-up took for such is made again.
    bool startPartial(const QFileInfo& name) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QByteArray path =
                QFile::encodeName(name.absolutePath() + QStringLiteral("/.") + name.fileName() +
                                  PartialMark + QStringLiteral("XXXXXX"));
            const int fd = mkostemp(path.data(), O_CLOEXEC);
            if (fd < 0) return false;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path)) {
                // As any file the user saves, not as private as a temporary one.
                fchmod(fd, 0644);
                partialLock = fd;
                partial = QFile::decodeName(path);
                return true;
            }
            ::close(fd);
        }
        return false;
    }

    // Hidden listings of earlier prints in the folder that no print holds:
    // the prints writing them were killed.
    static void removeAbandoned(const QString& folder) {
        const QDir dir(folder);
        const QStringList names =
            dir.entryList({QStringLiteral(".*") + PartialMark + QStringLiteral("??????")},
                          QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& entry : names) {
            const QByteArray path = QFile::encodeName(dir.filePath(entry));
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path)) unlink(path.constData());
            ::close(fd);
        }
    }

    // The name still leads to the file open as fd.
    static bool stillNamed(int fd, const QByteArray& path) {
        struct stat held {
        }, named{};
        return fstat(fd, &held) == 0 && lstat(path.constData(), &named) == 0 &&
               held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }

    QPointF point(int x, int y) const {
        const double perThousandth = printer->resolution() / 1000.0;
        return QPointF(x * perThousandth, y * perThousandth) - origin;
    }

    // "Listing <date> <time>.pdf" in the documents folder, numbered on when taken.
    static QString pdfPath() {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty()) folder = QDir::homePath();
        QDir().mkpath(folder);
        const QString stem =
            folder + QStringLiteral("/Listing ") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
        QString path = stem + QStringLiteral(".pdf");
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = stem + QStringLiteral(" (%1).pdf").arg(n);
        return path;
    }

    // What has been printed goes: the file is removed, a printer's job cancelled
    // where its print system can (CUPS cannot take back what it is sent at the end).
    void abandon() {
        if (state == State::Printing) {
            printer->abort();
            painter.end();
        }
        if (!partial.isEmpty()) QFile::remove(partial);
        release();
        state = State::Abandoned;
    }

    // The chosen printer is left with the file name it was given.
    void release() {
        if (printer && !own && !partial.isEmpty()) printer->setOutputFileName(target);
        partial.clear();
        if (partialLock >= 0) ::close(partialLock);
        partialLock = -1;
        own.reset();
        printer = nullptr;
    }

    enum class State { Closed, Open, Printing, Failed, Abandoned };
    State state = State::Closed;
    QPainter painter;
    QPrinter* printer = nullptr;
    std::unique_ptr<QPrinter> own;
    QString savedAs;
    QString target;        // the file the listing is to be, if it is one
    QString partial;       // the file being written meanwhile
    int partialLock = -1;  // held open, and locked, while it is
    QPointF origin;
    int used = 0;  // thousandths of an inch of the body taken on this page
    int bandsOnPage = 0;
};

Report::Report(const ReportDef& def) : impl_(std::make_unique<ReportImpl>(def)) {}

Report::~Report() = default;

void Report::bind(int control, FieldRef variable) {
    if (control >= 1 && control <= static_cast<int>(impl_->variables.size()))
        impl_->variables[control - 1] = variable;
}

void Report::open() {
    impl_->open();
}

void Report::print() {
    impl_->print();
}

void Report::close() {
    impl_->close();
}

}  // namespace platform
