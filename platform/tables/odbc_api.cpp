#include "platform/tables/odbc_api.h"

#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/fields.h"
#include "platform/strands/threads.h"

namespace platform::odbc {

// A byte that starts no well-formed sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    // Enough for any input: a unit comes from at least one byte, and the four bytes of a character
    // above U+FFFF give two units.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Character c = decodeUtf8(s, i);
        if (c.length == 0) {
            // One bad byte is skipped, not the whole sequence, so decoding picks up again at the
            // very next byte and the loop still moves on.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(c.length);
        if (c.code >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c.code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c.code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c.code));
        }
    }
    return out;
}

// A surrogate without its partner becomes U+FFFD: UTF-8 has no form for it.
void appendUtf8(std::u16string_view s, std::string& out) {
    // Most text is ASCII, a byte for each unit: copied at once.
    std::size_t ascii = 0;
    while (ascii < s.size() && s[ascii] < 0x80) ++ascii;
    // The text is added behind what out already holds; fetchRows() relies on this to pack the rows
    // of a column into one string.
    const std::size_t start = out.size();
    out.resize(start + ascii);
    std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(ascii),
              out.begin() + static_cast<std::ptrdiff_t>(start));
    for (std::size_t i = ascii; i < s.size(); ++i) {
        char32_t cp = s[i];
        // The bound on i + 1 comes before the look at the next unit, so a high surrogate at the
        // very end falls through to the replacement below.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            // The reverse of toUtf16(): 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The extra step of i passes over the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Five bits and six: "ü", U+00FC, becomes C3 BC.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Four bits, six and six: the replacement U+FFFD becomes EF BF BD.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Three bits and three times six: U+1F600 becomes F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    // Exact for ASCII only; other characters take more bytes than units, and the string then grows
    // as it needs.
    out.reserve(s.size());
    appendUtf8(s, out);
    return out;
}

Result noStatement() {
    // For callers that got a null pointer from Connection::statement(), when there is no statement
    // handle to read diagnostics from.
    return Result{false, false, {{"HY001", 0, "Could not allocate a statement"}}};
}

// Has to follow the driver call directly: the next ODBC call on the same handle replaces its
// diagnostics. SQL_NO_DATA counts as ok with noData set, so callers test for failure first and for
// the end of the rows second.
Result check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
    Result result;
    result.ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    result.noData = rc == SQL_NO_DATA;
    // Plain success and the end of data skip the diagnostics; success with info goes on to collect
    // its warnings. Without a handle there is nothing to ask, so only an invalid handle gets a
    // message here.
    if (rc == SQL_SUCCESS || rc == SQL_NO_DATA || handle == SQL_NULL_HANDLE) {
        if (rc == SQL_INVALID_HANDLE) {
            result.ok = false;
            result.diags.push_back({"HY000", 0, "Invalid handle"});
        }
        return result;
    }
    // Records count from 1, and the first call that does not succeed marks the end of the list.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1024];
        SQLSMALLINT length = 0;
        SQLRETURN d =
            SQLGetDiagRec(handleType, handle, record, state, &native, text, sizeof text, &length);
        if (!SQL_SUCCEEDED(d)) break;
        // The length is that of the full message, even where it did not fit: a message of 3000
        // bytes yields the 1023 that were written.
        std::size_t n = std::min<std::size_t>(length, sizeof text - 1);
        result.diags.push_back({reinterpret_cast<char*>(state), static_cast<int>(native),
                                std::string(reinterpret_cast<char*>(text), n)});
    }
    // A failure thus carries at least one diagnostic whenever a handle was given.
    if (!result.ok && result.diags.empty())
        result.diags.push_back({"HY000", 0, "The driver reported an error without a message"});
    return result;
}

namespace {

WaitLimits& limits() {
    static WaitLimits l;
    return l;
}

// A driver call that may wait for the server, under its connection's watch.
// A strand waits for it on a thread of its own, so that the other windows go
// on meanwhile; the strand itself does nothing else with the connection
// until it returns, and each strand has connections of its own. An embedded
// database waits for no server, and its calls are too many and too short to
// be handed over, all but those that `mayWaitForLock` of its file: a write,
// which another process's transaction holds up for as long as the data
// source's Timeout (its reads, in WAL mode, never wait).
void waitedFor(Watch& watch, const std::function<void()>& call, bool mayWaitForLock = false) {
    // Ended too when the strand is unwound while it waits.
    struct Watched {
        Watch& watch;
        ~Watched() { watch.end(); }
    } watched{watch};
    watch.begin();
    if (watch.watched() || mayWaitForLock)
        // A strand unwound meanwhile (the program ends) waits no longer than
        // the watchdog's next look, or an embedded database's Timeout.
        waitForCall(call, [&watch] { watch.setLimit(std::chrono::milliseconds(0)); });
    else
        call();
}

// What every call on a connection the watchdog gave up reports: the driver
// only saw its socket closed, and would blame the server for it.
Result givenUpResult(std::chrono::milliseconds limit) {
    // Milliseconds are shown as seconds without needless zeros: 30000 gives "30" and 1500 gives
    // "1.5". The state HYT01 is what timedOut() looks for.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(limit.count()) / 1000);
    return Result{
        false,
        false,
        {{"HYT01", 0, std::string("The server did not answer within ") + seconds + " s"}}};
}

// Servers that did not answer lately, by connection string: when and within
// what limit. Each strand connects for itself, so this is the process's.
struct Silence {
    std::chrono::steady_clock::time_point since;
    // The limit in force when the server fell silent, quoted again in later refusals even if the
    // limits have changed since.
    std::chrono::milliseconds limit;
};
struct Silences {
    // Guards byConnection; both functions below hold it for as long as they use the map or an
    // iterator into it.
    std::mutex mutex;
    std::map<std::string, Silence> byConnection;
};

// Never destroyed: connections in static storage end after every other static.
Silences& silences() {
    static Silences* const s = new Silences;
    return *s;
}

void noteSilence(const std::string& connectionString, Silence silence) {
    Silences& s = silences();
    const std::lock_guard lock(s.mutex);
    // A newer silence replaces the older one. Entries are not removed: once their time is over,
    // askedAgainLater() passes over them.
    s.byConnection[connectionString] = silence;
}

// Yields a refusal while the server is still to be left alone, and nothing when a connection may
// be tried.
std::optional<Result> askedAgainLater(const std::string& connectionString) {
    Silences& s = silences();
    const std::lock_guard lock(s.mutex);
    const auto found = s.byConnection.find(connectionString);
    if (found == s.byConnection.end()) return std::nullopt;
    // With askAgainAfter at 30 s, a silence noted 12.4 s ago leaves 17.6 s. The message rounds
    // this up to 18 s, so that it never promises "0 s".
    const auto left =
        found->second.since + limits().askAgainAfter - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    Result r = givenUpResult(found->second.limit);
    // The first diagnostic always exists, as givenUpResult() makes exactly one. Its state stays
    // HYT01, so timedOut() holds for this refusal as well.
    r.diags.front().message +=
        "; it is asked again in " +
        std::to_string(std::chrono::ceil<std::chrono::seconds>(left).count()) + " s";
    return r;
}

// The program's text is UTF-8, and the drivers take what passes through the
// narrow calls for text in the locale's encoding: psqlODBC picks its client
// encoding from the environment's LC_CTYPE (it calls setlocale(LC_CTYPE, "")
// itself as it connects) and converts wide parameters through it, so that
// under the C locale it cannot send "Müller". The character type is made
// UTF-8 in the environment as well as in the process, before any driver reads
// it: the user's language where a UTF-8 locale of it exists, every other
// category as the user set it.
void useUtf8CharacterType() {
    // Null when the environment names a locale that this machine lacks; the name is then built
    // from "C" below.
    const char* current = std::setlocale(LC_CTYPE, "");
    // Speaks of the locale set by the line above, so the two must keep this order.
    const char* codeset = nl_langinfo(CODESET);
    if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0) return;
    std::string name = current ? current : "C";
    // Cuts off codeset and modifier: "de_DE.ISO-8859-1@euro" becomes "de_DE.UTF-8", and a bare "C"
    // becomes "C.UTF-8".
    name = name.substr(0, name.find_first_of(".@")) + ".UTF-8";
    const char* set = std::setlocale(LC_CTYPE, name.c_str());
    if (!set) set = std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!set) return;  // no UTF-8 locale on this machine at all
    // Copied because the string returned by setlocale() may be overwritten by a later call, one
    // made by a driver included.
    const std::string chosen = set;
    // LC_ALL outranks LC_CTYPE: its value goes on in each of the other categories.
    if (const char* all = std::getenv("LC_ALL"); all && *all) {
        // Copied before the environment is changed: the pointer from getenv() need not stay valid
        // across setenv() and unsetenv().
        const std::string was = all;
        for (const char* category :
             {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_ADDRESS",
              "LC_IDENTIFICATION", "LC_MEASUREMENT", "LC_NAME", "LC_PAPER", "LC_TELEPHONE"})
            setenv(category, was.c_str(), 1);
        // Removed only after its value was handed to the other categories; left in place it would
        // override the LC_CTYPE set next.
        unsetenv("LC_ALL");
    }
    setenv("LC_CTYPE", chosen.c_str(), 1);
}

// The driver's login timeout counts whole seconds.
SQLULEN loginSeconds() {
    // Rounded up, so 1500 ms asks for 2 s, and at least 1, because ODBC reads a login timeout of 0
    // as waiting without end.
    return static_cast<SQLULEN>(
        std::max<long long>(std::chrono::ceil<std::chrono::seconds>(limits().connect).count(), 1));
}

// MariaDB's Connector/ODBC ignores the login timeout attribute and takes its
// time-outs from the connection string, where the other drivers ignore words
// they do not know. Its connect time-out bounds the handshake; a read or write
// time-out would bound every later statement too, and only a connection that
// runs nothing longer may have them.
std::string withTimeouts(std::string connectionString, SQLULEN seconds, bool readsAndWrites) {
    if (!connectionString.empty() && connectionString.back() != ';') connectionString += ';';
    const std::string s = std::to_string(seconds);
    connectionString += "CONN_TIMEOUT=" + s + ";";
    if (readsAndWrites) connectionString += "READ_TIMEOUT=" + s + ";WRITE_TIMEOUT=" + s + ";";
    return connectionString;
}

// A connect that the driver bounds only in part (MariaDB's: the handshake,
// not the statements it sends once logged in) runs on a thread of its own,
// waited for as long as the limit and this much more, so that a driver that
// bounds it whole fails first, with its own message (a second server of a
// list then still has its turn). A strand waits for it as for any call that
// waits for a server. Given up, the thread ends the attempt when the driver
// returns, and the handle with it.
constexpr std::chrono::milliseconds ConnectSlack{2000};
class Connecting {
public:
    // The handle is the caller's again once `returned`: the driver returned in time.
    static Result run(SQLHDBC dbc, const std::string& connectionString,
                      std::chrono::milliseconds limit, bool& returned) {
        auto state = std::make_shared<Connecting>();
        try {
            waitForCall(
                [state, dbc, text = connectionString] {
                    SQLSMALLINT outLength = 0;
                    const SQLRETURN rc = SQLDriverConnect(
                        dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                        SQL_NTS, nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
                    Result r = check(rc, SQL_HANDLE_DBC, dbc);
                    std::unique_lock lock(state->mutex_);
                    if (state->abandoned_) {
                        lock.unlock();
                        end(dbc, r.ok);
                        return;
                    }
                    state->result_ = std::move(r);
                    state->done_ = true;
                },
                limit);
        } catch (...) {
            // Unwound while it waits: the attempt is the thread's to end, or
            // ended here if the driver has returned.
            std::unique_lock lock(state->mutex_);
            state->abandoned_ = !state->done_;
            lock.unlock();
            if (state->done_) end(dbc, state->result_.ok);
            throw;
        }
        // The driver may have returned since the wait ended.
        const std::lock_guard lock(state->mutex_);
        returned = state->done_;
        state->abandoned_ = !returned;
        return returned ? state->result_ : givenUpResult(limit);
    }

private:
    static void end(SQLHDBC dbc, bool connected) {
        if (connected) SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }

    std::mutex mutex_;
    bool done_ = false;
    bool abandoned_ = false;
    Result result_;
};

template <class Call>
Result watchedCall(Watch& watch, SQLSMALLINT handleType, SQLHANDLE handle, Call call,
                   bool mayWaitForLock = false) {
    SQLRETURN rc = SQL_ERROR;
    waitedFor(watch, [&] { rc = call(); }, mayWaitForLock);
    Result r = check(rc, handleType, handle);
    if (!r && watch.givenUp()) return givenUpResult(watch.givenUpLimit());
    return r;
}

}  // namespace

void setWaitLimits(const WaitLimits& l) {
    // A Watch that already has its limit keeps it until the next applyLimit(); the login timeout
    // and the pause before asking again are read when they are used.
    limits() = l;
}

const WaitLimits& waitLimits() {
    return limits();
}

bool timedOut(const Result& result) {
    // Both halves are needed: a call that succeeded with an HYT01 warning is no timeout. The state
    // may come from the driver or from givenUpResult().
    return !result && std::any_of(result.diags.begin(), result.diags.end(),
                                  [](const Diag& d) { return d.sqlstate == "HYT01"; });
}

SQLHENV environment() {
    // Allocated once and kept for the life of the process: connections held
    // in static or per-strand storage may outlive any owner we could give it.
    static SQLHENV env = [] {
        // Must run before the first driver is loaded and reads LC_CTYPE. The static initializer
        // makes this happen once, even if several threads ask for the environment together.
        useUtf8CharacterType();
        SQLHENV e = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e);
        // ODBC wants the version declared before a connection handle can be allocated from the
        // environment.
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        // The handle held so far is freed first, and the source is emptied below, so that each
        // driver handle is freed by one owner.
        reset();
        type_ = other.type_;
        handle_ = other.handle_;
        other.handle_ = SQL_NULL_HANDLE;
    }
    return *this;
}

void Handle::reset() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
    // Makes a second reset() harmless; disconnect() and a Statement's destructor may both come to
    // the same handle.
    handle_ = SQL_NULL_HANDLE;
}

Result Connection::connect(const std::string& connectionString) {
    disconnect();
    if (std::optional<Result> later = askedAgainLater(connectionString)) return *later;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHENV env = environment();
    Result r = check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env);
    if (!r) return r;
    // Making the connection is bounded by the driver itself (psqlODBC hands
    // the login timeout to libpq as its connect timeout, for each server of
    // a list; Connector/ODBC bounds its handshake by CONN_TIMEOUT), and what
    // a driver leaves unbounded by the wait for its thread, a little longer.
    // The embedded drivers have nothing to wait for.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(loginSeconds()), 0);
    watch_ = std::make_shared<Watch>();
    connectionString_ = connectionString;
    const Sockets before = openSockets();
    const auto started = std::chrono::steady_clock::now();
    bool returned = false;
    r = Connecting::run(dbc, withTimeouts(connectionString, loginSeconds(), false),
                        limits().connect + ConnectSlack, returned);
    if (returned) dbc_ = Handle(SQL_HANDLE_DBC, dbc);
    connected_ = returned && r.ok;
    if (!connected_) {
        dbc_.reset();
        // Refused, or an unknown name, fails at once; one that took most of
        // the login timeout met a server that did not answer (libpq counts
        // that timeout in whole seconds, so it may end up to one early).
        const auto now = std::chrono::steady_clock::now();
        if (now - started >= limits().connect / 2)
            noteSilence(connectionString, {now, limits().connect});
        return r;
    }
    statements_ = std::make_shared<std::set<Handle*>>();
    watch_->watchSocketsSince(before);
    applyLimit();
    return r;
}

Connection& Connection::operator=(Connection&& other) {
    if (this == &other) return *this;
    disconnect();
    dbc_ = std::move(other.dbc_);
    connectionString_ = std::move(other.connectionString_);
    connected_ = std::exchange(other.connected_, false);
    ranUsersStatement_ = std::exchange(other.ranUsersStatement_, false);
    statements_ = std::move(other.statements_);
    rowsAffected_ = -1;
    watch_ = std::exchange(other.watch_, std::make_shared<Watch>());
    session_ = std::exchange(other.session_, {});
    lockWait_ = {};
    applyLimit();
    return *this;
}

void Connection::disconnect() {
    if (connected_ && watch_->givenUp())
        noteSilence(connectionString_, {watch_->givenUpAt(), watch_->givenUpLimit()});
    if (statements_) {
        // Freeing a statement may close its cursor on the server.
        waitedFor(*watch_, [&] {
            for (Handle* statement : *statements_) statement->reset();
        });
    }
    statements_.reset();
    if (connected_) waitedFor(*watch_, [&] { SQLDisconnect(get()); });
    watch_->unwatch();
    connected_ = false;
    ranUsersStatement_ = false;
    session_.clear();
    dbc_.reset();
}

std::optional<Result> Connection::givenUp() const {
    // Holds until disconnect() clears connected_; from then on the silence it noted speaks for the
    // server.
    if (!connected_ || !watch_->givenUp()) return std::nullopt;
    return givenUpResult(watch_->givenUpLimit());
}

void Connection::allowLockWait(std::chrono::milliseconds wait) {
    // Replaces an earlier allowance instead of adding to it; zero takes it back.
    lockWait_ = wait;
    applyLimit();
}

namespace {
// On the watchdog's helper thread: handles of its own, in the process's environment.
void endSession(const std::string& connectionString, const std::string& statement,
                SQLULEN seconds) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment(), &dbc))) return;
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
    // Its one statement answers at once: its reads and writes are bounded as
    // its connect is, so that the thread ends even with a server that stopped.
    const std::string text = withTimeouts(connectionString, seconds, true);
    if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr,
                                       reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                       SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement.c_str())),
                          SQL_NTS);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}
}  // namespace

void Connection::endSessionWhenGivenUp(const std::string& session, const std::string& statement) {
    session_ = session;
    watch_->endSessionWhenGivenUp(
        [connectionString = connectionString_, statement, seconds = loginSeconds()] {
            endSession(connectionString, statement, seconds);
        });
}

void Connection::applyLimit() {
    watch_->setLimit((freeStatements_ > 0 ? limits().free : limits().service) + lockWait_);
}

FreeStatementWait::FreeStatementWait(Connection& connection, bool query) : connection_(connection) {
    ++connection_.freeStatements_;
    if (!query) connection_.ranUsersStatement_ = true;
    connection_.applyLimit();
}

FreeStatementWait::~FreeStatementWait() {
    --connection_.freeStatements_;
    connection_.applyLimit();
}

std::string Connection::info(SQLUSMALLINT infoType) const {
    SQLCHAR buffer[256] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQL_ERROR;
    waitedFor(*watch_,
              [&] { rc = SQLGetInfo(get(), infoType, buffer, sizeof buffer, &length); });
    if (!SQL_SUCCEEDED(rc)) return {};
    return reinterpret_cast<char*>(buffer);
}

// Watched because switching autocommit on commits a transaction still open, which may wait on the
// server.
Result Connection::setAutocommit(bool on) {
    return watchedCall(*watch_, SQL_HANDLE_DBC, get(), [&] {
        return SQLSetConnectAttr(get(), SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                                     on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                 SQL_IS_UINTEGER);
    });
}

// A commit may wait for an embedded database's file: in its rollback-journal
// mode (a data source of the user's own) until the other processes' reads
// end; a roll-back never waits.
Result Connection::endTransaction(bool commit) {
    return watchedCall(
        *watch_, SQL_HANDLE_DBC, get(),
        [&] { return SQLEndTran(SQL_HANDLE_DBC, get(), commit ? SQL_COMMIT : SQL_ROLLBACK); },
        commit);
}

std::unique_ptr<Statement> Connection::statement() {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, get(), &stmt))) return nullptr;
    // The Statement holds the set weakly and the Watch firmly: it may outlive the connection, and
    // its destructor still needs a Watch.
    return std::make_unique<Statement>(Handle(SQL_HANDLE_STMT, stmt), statements_, watch_);
}

template <class Call>
Result Statement::watched(Call call, bool mayWaitForLock) {
    return watchedCall(*watch_, SQL_HANDLE_STMT, get(), call, mayWaitForLock);
}

Result Connection::execute(const std::string& sql, const std::vector<Cell>& params) {
    // Stays -1 when the statement fails, so that the count of an earlier one is not taken for this
    // one's.
    rowsAffected_ = -1;
    auto stmt = statement();
    if (!stmt) return noStatement();
    Result r = stmt->execute(sql, params);
    // Read before stmt goes out of scope and its handle is freed. An update that met no row may
    // come back as SQL_NO_DATA, which is ok too.
    if (r.ok) rowsAffected_ = stmt->rowsAffected();
    return r;
}

Statement::Statement(Handle stmt, std::weak_ptr<std::set<Handle*>> connection,
                     std::shared_ptr<Watch> watch)
    : stmt_(std::move(stmt)), connection_(std::move(connection)), watch_(std::move(watch)) {
    // The address of the member is registered, so a Statement must stay where it was made. If the
    // connection has gone, there is nothing to register with.
    if (auto statements = connection_.lock()) statements->insert(&stmt_);
}

// Freeing a statement may close its cursor on the server.
Statement::~Statement() {
    if (auto statements = connection_.lock()) statements->erase(&stmt_);
    waitedFor(*watch_, [&] { stmt_.reset(); });
}

Result Statement::bindParameters(const std::vector<Cell>& params) {
    numbersBound_ = false;
    closeCursor();
    SQLFreeStmt(get(), SQL_RESET_PARAMS);
    wideParams_.assign(params.size(), {});
    utf8Params_.assign(params.size(), {});
    numberParams_.assign(params.size(), 0);
    wideNumberParams_.assign(params.size(), 0);
    indicators_.assign(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Cell& p = params[i];
        auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        if (p.kind == Cell::Kind::Integer && (p.number < INT32_MIN || p.number > INT32_MAX)) {
            // A wider number (a stored key that does not fit its field, which
            // a read goes on past) goes whole: it must not wrap to another value.
            wideNumberParams_[i] = p.number;
            rc = SQLBindParameter(get(), number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &wideNumberParams_[i], 0, &indicators_[i]);
        } else if (p.kind == Cell::Kind::Integer) {
            numberParams_[i] = static_cast<SQLINTEGER>(p.number);
            rc = SQLBindParameter(get(), number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                  &numberParams_[i], 0, &indicators_[i]);
        } else if (utf8_) {
            utf8Params_[i] = p.text;
            const std::string& t = utf8Params_[i];
            indicators_[i] = p.isNull() ? SQL_NULL_DATA : static_cast<SQLLEN>(t.size());
            rc = SQLBindParameter(get(), number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  std::max<SQLULEN>(t.size(), 1), 0, const_cast<char*>(t.c_str()),
                                  static_cast<SQLLEN>(t.size() + 1), &indicators_[i]);
        } else {
            wideParams_[i] = toUtf16(p.text);
            const std::u16string& w = wideParams_[i];
            indicators_[i] =
                p.isNull() ? SQL_NULL_DATA : static_cast<SQLLEN>(w.size() * sizeof(char16_t));
            rc = SQLBindParameter(
                get(), number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                std::max<SQLULEN>(w.size(), 1), 0, const_cast<char16_t*>(w.c_str()),
                static_cast<SQLLEN>((w.size() + 1) * sizeof(char16_t)), &indicators_[i]);
        }
        Result r = check(rc, SQL_HANDLE_STMT, get());
        if (!r) return r;
    }
    return {};
}

Result Statement::execute(const std::string& sql, const std::vector<Cell>& params, bool utf8) {
    utf8_ = utf8;
    Result r = bindParameters(params);
    if (!r) return r;
    return watched(
        [&] {
            return SQLExecDirect(get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                 SQL_NTS);
        },
        writes_);
}

Result Statement::prepare(const std::string& sql, bool utf8) {
    // A cursor left open would make the driver refuse to prepare. The choice of encoding made here
    // also holds for the run() calls that follow.
    closeCursor();
    utf8_ = utf8;
    return watched([&] {
        return SQLPrepare(get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                          SQL_NTS);
    });
}

Result Statement::run(const std::vector<Cell>& params) {
    // As many numbers as last time and nothing else (a keyset read): the
    // bound buffers take the new values, and the driver manager is not asked again.
    const bool numbers = std::all_of(params.begin(), params.end(), [](const Cell& p) {
        return p.kind == Cell::Kind::Integer && p.number >= INT32_MIN && p.number <= INT32_MAX;
    });
    if (!numbers || !numbersBound_ || params.size() != numberParams_.size()) {
        Result r = bindParameters(params);
        if (!r) return r;
        numbersBound_ = numbers;
    } else {
        for (std::size_t i = 0; i < params.size(); ++i)
            numberParams_[i] = static_cast<SQLINTEGER>(params[i].number);
    }
    return watched([&] { return SQLExecute(get()); }, writes_);
}

Result Statement::fetch() {
    return watched([&] { return SQLFetch(get()); });
}

Result Statement::bind(const std::vector<BoundColumn>& columns, bool utf8, std::size_t rows) {
    SQLFreeStmt(get(), SQL_UNBIND);
    utf8_ = utf8;
    bound_.assign(columns.size(), {});
    rowsBound_ = rowsAsked_ = 0;
    rows = std::max<std::size_t>(rows, 1);
    const std::size_t asked = rows;
    // A statement read a row at a time keeps the driver's defaults.
    if (rows > 1 || !rowStatus_.empty()) {
        Result r =
            check(SQLSetStmtAttr(get(), SQL_ATTR_ROW_ARRAY_SIZE,
                                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0),
                  SQL_HANDLE_STMT, get());
        if (!r) return r;
        // The driver may have taken fewer (01S02).
        SQLULEN taken = 1;
        SQLGetStmtAttr(get(), SQL_ATTR_ROW_ARRAY_SIZE, &taken, 0, nullptr);
        rows = std::max<SQLULEN>(taken, 1);
        rowStatus_.assign(rows > 1 ? rows : 0, SQL_ROW_SUCCESS);
        SQLSetStmtAttr(get(), SQL_ATTR_ROWS_FETCHED_PTR, rows > 1 ? &rowsFetched_ : nullptr, 0);
        SQLSetStmtAttr(get(), SQL_ATTR_ROW_STATUS_PTR, rows > 1 ? rowStatus_.data() : nullptr, 0);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto number = static_cast<SQLUSMALLINT>(i + 1);
        BoundBuffer& b = bound_[i];
        b.type = columns[i].type;
        b.indicators.assign(rows, 0);
        const auto characters = static_cast<std::size_t>(std::max(columns[i].characters, 0));
        SQLRETURN rc;
        if (b.type == CellType::Integer) {
            // 64 bits, whatever the field's width: a stored number that does
            // not fit is then seen as the number it is, never as its low bits.
            b.numbers.assign(rows, 0);
            rc = SQLBindCol(get(), number, SQL_C_SBIGINT, b.numbers.data(), 0,
                            b.indicators.data());
        } else if (utf8) {
            b.room = characters * 4;
            b.utf8.assign(rows * (b.room + 1), 0);
            rc = SQLBindCol(get(), number, SQL_C_CHAR, b.utf8.data(),
                            static_cast<SQLLEN>(b.room + 1), b.indicators.data());
        } else {
            // Room for every character outside the basic plane, and the terminator.
            b.room = characters * 2;
            b.wide.assign(rows * (b.room + 1), 0);
            rc = SQLBindCol(get(), number, SQL_C_WCHAR, b.wide.data(),
                            static_cast<SQLLEN>((b.room + 1) * sizeof(char16_t)),
                            b.indicators.data());
        }
        Result r = check(rc, SQL_HANDLE_STMT, get());
        if (!r) return r;
    }
    rowsBound_ = rows;
    rowsAsked_ = asked;
    return {};
}

// Its slots stay as they are: the next rows write over them.
void RowSet::clear() {
    // Offsets into the bytes start again from 0. Marks of cut rows are reset by fetchRows() as it
    // fills them.
    rows_ = 0;
    for (Column& c : columns_) c.bytes.clear();
}

void RowSet::replace(std::size_t row, const std::vector<Cell>& cells) {
    for (std::size_t i = 0; i < columns_.size() && i < cells.size(); ++i) {
        Column& c = columns_[i];
        const Cell& cell = cells[i];
        // The offset is taken before the text is appended, so it points at the new bytes. The old
        // ones stay behind unused until clear(). The row must already have its slot.
        c.slots[row] = {cell.kind, cell.number, c.bytes.size(), cell.text.size()};
        c.bytes += cell.text;
    }
    // The new cells hold their texts whole, so the row no longer counts as cut.
    cut_[row] = 0;
}

Result Statement::fetchBound() {
    // Cleared first because the driver writes it only when bound for a block; for a single row it
    // is set by hand below.
    rowsFetched_ = 0;
    Result r = watched([&] { return SQLFetch(get()); });
    if (!r || r.noData) return r;
    if (rowStatus_.empty()) rowsFetched_ = 1;
    // A row the driver could not read fails the fetch, as it would alone.
    for (std::size_t i = 0; i < rowStatus_.size() && i < rowsFetched_; ++i)
        if (rowStatus_[i] == SQL_ROW_ERROR) {
            // One unreadable row fails the whole block, and the rows read along with it are not
            // handed out.
            r.ok = false;
            if (r.diags.empty()) r.diags.push_back({"HY000", 0, "A row could not be read"});
            return r;
        }
    // Truncation (01004) is told apart by the lengths; other warnings are kept.
    std::erase_if(r.diags, [](const Diag& d) { return d.sqlstate == "01004"; });
    return r;
}

Result Statement::fetchRows(RowSet& into, std::size_t most) {
    Result r = fetchBound();
    if (!r || r.noData) return r;
    const std::size_t first = into.rows_;
    // With 80 rows present, 100 wanted and 50 fetched, 20 are taken. The other 30 are lost, for
    // the cursor has already passed them.
    const std::size_t rows = std::min<std::size_t>(rowsFetched_, most > first ? most - first : 0);
    const std::size_t end = first + rows;
    into.columns_.resize(bound_.size());
    // Only ever grown: after clear() the vectors may be longer than rows_, which alone tells how
    // many rows count.
    if (into.cut_.size() < end) into.cut_.resize(end);
    std::fill(into.cut_.begin() + static_cast<std::ptrdiff_t>(first),
              into.cut_.begin() + static_cast<std::ptrdiff_t>(end), 0);
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        const BoundBuffer& b = bound_[i];
        RowSet::Column& c = into.columns_[i];
        if (c.slots.size() < end) c.slots.resize(end);
        RowSet::Slot* slot = c.slots.data() + first;
        const SQLLEN* indicator = b.indicators.data();
        if (b.type == CellType::Integer) {
            for (std::size_t k = 0; k < rows; ++k)
                slot[k] = indicator[k] == SQL_NULL_DATA
                              ? RowSet::Slot{Cell::Kind::Null, 0, 0, 0}
                              : RowSet::Slot{Cell::Kind::Integer, b.numbers[k], 0, 0};
            continue;
        }
        // A mark belongs to the row as a whole: one cut column is enough to set it.
        const auto length = [&](std::size_t k) {
            bool cut = false;
            const std::size_t n = textLength(b, k, cut);
            if (cut) into.cut_[first + k] = 1;
            return n;
        };
        const std::size_t stride = b.room + 1;
        // Has to be the same choice as in bind(), which filled only one of the two buffers; an
        // execute() or prepare() in between must not change it.
        if (utf8_) {
            // As the driver wrote it, the rows in one piece.
            const std::size_t base = c.bytes.size();
            // Terminators and unused room are copied too, and the slots step over them: with a
            // room of 40, the third row begins 82 bytes after base.
            c.bytes.append(b.utf8.data(), rows * stride);
            for (std::size_t k = 0; k < rows; ++k)
                slot[k] = indicator[k] == SQL_NULL_DATA
                              ? RowSet::Slot{Cell::Kind::Null, 0, 0, 0}
                              : RowSet::Slot{Cell::Kind::Text, 0, base + k * stride, length(k)};
            continue;
        }
        for (std::size_t k = 0; k < rows; ++k) {
            if (indicator[k] == SQL_NULL_DATA) {
                slot[k] = {Cell::Kind::Null, 0, 0, 0};
                continue;
            }
            const std::size_t offset = c.bytes.size();
            appendUtf8(std::u16string_view(b.wide.data() + k * stride, length(k)), c.bytes);
            // The length is what the conversion added, as UTF-8 bytes and UTF-16 units differ in
            // number.
            slot[k] = {Cell::Kind::Text, 0, offset, c.bytes.size() - offset};
        }
    }
    // Raised last, so that rows count only when all their columns are in place.
    into.rows_ += rows;
    return r;
}

// Takes the first row of the buffers only, so the statement should be bound for one row at a time.
Result Statement::fetchRow(std::vector<Cell>& row, bool& cut) {
    Result r = fetchBound();
    if (!r || r.noData) return r;
    row.resize(bound_.size());
    cut = false;
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        const BoundBuffer& b = bound_[i];
        // Into the cell in place: a row read into again keeps its texts' storage.
        Cell& cell = row[i];
        cell.number = 0;
        cell.text.clear();
        if (b.indicators[0] == SQL_NULL_DATA) {
            cell.kind = Cell::Kind::Null;
        } else if (b.type == CellType::Integer) {
            cell.kind = Cell::Kind::Integer;
            cell.number = b.numbers[0];
        } else {
            cell.kind = Cell::Kind::Text;
            const std::size_t length = textLength(b, 0, cut);
            if (utf8_)
                cell.text.assign(b.utf8.data(), length);
            else
                appendUtf8(std::u16string_view(b.wide.data(), length), cell.text);
        }
    }
    return r;
}

namespace {

// Reads a text column piece by piece: SUCCESS_WITH_INFO 01004 says that more
// is to come; other warnings are kept. Unset when the column is NULL.
template <class Char>
Result getText(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
               std::optional<std::basic_string<Char>>& text) {
    Char chunk[1024 / sizeof(Char)];
    Result all;
    // Starts as an empty text, which is thereby told apart from NULL.
    text.emplace();
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, column, cType, chunk, sizeof chunk, &indicator);
        // The piece before was the last one, and nothing is left to add.
        if (rc == SQL_NO_DATA) break;
        Result r = check(rc, SQL_HANDLE_STMT, stmt);
        if (!r) return r;
        if (indicator == SQL_NULL_DATA) {
            text.reset();
            return all;
        }
        // Text pieces end in a terminator; binary pieces fill the whole buffer.
        const std::size_t room = std::size(chunk) - (cType == SQL_C_BINARY ? 0 : 1);
        // The indicator tells what was left before this call, not what was written. For 3000 bytes
        // read as binary the pieces are 1024, 1024 and 952; as wide text they are 511, 511 and 478
        // units.
        const std::size_t got =
            indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) / sizeof(Char) > room
                ? room
                : static_cast<std::size_t>(indicator) / sizeof(Char);
        text->append(chunk, got);
        if (rc == SQL_SUCCESS) break;
        bool truncated = false;
        for (Diag& d : r.diags) {
            if (d.sqlstate == "01004")
                truncated = true;
            else
                all.diags.push_back(std::move(d));
        }
        // A warning other than truncation means the text is complete, so asking again would be
        // pointless.
        if (!truncated) break;
    }
    return all;
}

}  // namespace

Result Statement::get(int column, CellType type, Cell& out) {
    auto col = static_cast<SQLUSMALLINT>(column);
    if (type == CellType::Integer) {
        SQLBIGINT value = 0;
        SQLLEN indicator = 0;
        Result r = check(SQLGetData(get(), col, SQL_C_SBIGINT, &value, 0, &indicator),
                         SQL_HANDLE_STMT, get());
        if (!r) return r;
        out = indicator == SQL_NULL_DATA ? Cell{} : Cell::integer(value);
        return r;
    }
    // Text comes as the very bytes stored when the driver keeps UTF-8 itself,
    // so that what was read compares equal to what is written back.
    if (utf8_) {
        std::optional<std::string> text;
        Result r = getText(get(), col, SQL_C_BINARY, text);
        if (r) out = text ? Cell::string(std::move(*text)) : Cell{};
        return r;
    }
    std::optional<std::u16string> text;
    Result r = getText(get(), col, SQL_C_WCHAR, text);
    if (r) out = text ? Cell::string(toUtf8(*text)) : Cell{};
    return r;
}

int Statement::columns() {
    SQLSMALLINT n = 0;
    SQLRETURN rc = SQL_ERROR;
    waitedFor(*watch_, [&] { rc = SQLNumResultCols(get(), &n); });
    if (!SQL_SUCCEEDED(rc)) return 0;
    return n;
}

std::int64_t Statement::rowsAffected() {
    // Also what callers get when the driver cannot tell the count.
    SQLLEN n = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(get(), &n))) return -1;
    return n;
}

// Closing a cursor may end it on the server (psqlODBC's streamed results).
void Statement::closeCursor() {
    waitedFor(*watch_, [&] { SQLFreeStmt(get(), SQL_CLOSE); });
}

namespace {
SQLCHAR* text(const std::string& s) {
    // ODBC takes input text through pointers that are not const. The pointer is good only while
    // the string lives unchanged.
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}
SQLCHAR* catalogName(const std::string& catalog) {
    // Null leaves the catalog open, whereas an empty name would ask for objects that have none.
    return catalog.empty() ? nullptr : text(catalog);
}
SQLSMALLINT catalogLength(const std::string& catalog) {
    return catalog.empty() ? 0 : SQL_NTS;
}
}  // namespace

Result Statement::tables(const std::string& catalog) {
    closeCursor();
    // The catalog's answers are read through get() as wide text, whatever the statement was used
    // for before.
    utf8_ = false;
    static const std::string type = "TABLE";
    return watched([&] {
        return SQLTables(get(), catalogName(catalog), catalogLength(catalog), nullptr, 0, nullptr,
                         0, text(type), SQL_NTS);
    });
}

Result Statement::columnsOf(const std::string& catalog, const std::string& table) {
    closeCursor();
    utf8_ = false;
    return watched([&] {
        return SQLColumns(get(), catalogName(catalog), catalogLength(catalog), nullptr, 0,
                          text(table), SQL_NTS, nullptr, 0);
    });
}

Result Statement::primaryKeys(const std::string& catalog, const std::string& table) {
    closeCursor();
    utf8_ = false;
    return watched([&] {
        return SQLPrimaryKeys(get(), catalogName(catalog), catalogLength(catalog), nullptr, 0,
                              text(table), SQL_NTS);
    });
}

Result Statement::statistics(const std::string& catalog, const std::string& table) {
    closeCursor();
    utf8_ = false;
    return watched([&] {
        // Asks for all indexes, not just unique ones, and for size figures only where the server
        // has them at hand.
        return SQLStatistics(get(), catalogName(catalog), catalogLength(catalog), nullptr, 0,
                             text(table), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
    });
}

// Wants one type for each column to be read, counted from the first. Rows are added behind those
// already there; after a failure, the ones read so far remain and the cursor is still open.
Result fetchAll(Statement& stmt, const std::vector<CellType>& types,
                std::vector<std::vector<Cell>>& rows) {
    Result all;
    for (;;) {
        Result r = stmt.fetch();
        if (!r) return r;
        if (r.noData) break;
        std::vector<Cell> row(types.size());
        for (std::size_t i = 0; i < types.size(); ++i) {
            // Columns are read from left to right, an order many drivers demand for SQLGetData.
            Result g = stmt.get(static_cast<int>(i + 1), types[i], row[i]);
            if (!g) return g;
            all.diags.insert(all.diags.end(), g.diags.begin(), g.diags.end());
        }
        rows.push_back(std::move(row));
    }
    // Leaves the statement ready to be run again.
    stmt.closeCursor();
    return all;
}

}  // namespace platform::odbc
