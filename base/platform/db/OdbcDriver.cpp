#include "platform/db/OdbcDriver.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <dlfcn.h>
#include <elf.h>

#include <sql.h>
#include <sqlext.h>

namespace {

struct Registered
{
    QString name;
    QString library;
};

// Every driver the driver manager knows, with its library. SQLDrivers gives the attributes
// of each as "key=value" pairs, each ended by a NUL, the list by a second one.
QList<Registered> registeredDrivers()
{
    QList<Registered> drivers;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return drivers;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR description[512] = {};
        SQLCHAR attributes[4096] = {};
        SQLSMALLINT descriptionLength = 0, attributesLength = 0;
        const SQLRETURN r = SQLDrivers(env, direction, description, SQLSMALLINT(sizeof description), &descriptionLength,
                                       attributes, SQLSMALLINT(sizeof attributes), &attributesLength);
        if (!SQL_SUCCEEDED(r))
            break;
        direction = SQL_FETCH_NEXT;
        Registered d;
        d.name = QString::fromUtf8(reinterpret_cast<const char *>(description));
        QString driver, driver64;
        const char *p = reinterpret_cast<const char *>(attributes);
        const char *end = p + qMin<qsizetype>(qMax<SQLSMALLINT>(attributesLength, 0), qsizetype(sizeof attributes));
        while (p < end && *p) {
            const QString pair = QString::fromUtf8(p);
            p += qstrlen(p) + 1;
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            const QString key = pair.left(eq).trimmed();
            if (key.compare(QLatin1String("Driver64"), Qt::CaseInsensitive) == 0)
                driver64 = pair.mid(eq + 1).trimmed();
            else if (key.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
                driver = pair.mid(eq + 1).trimmed();
        }
        d.library = driver64.isEmpty() ? driver : driver64;
        drivers.append(d);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return drivers;
}

// The folders of /etc/ld.so.conf, its "include" lines followed (a few levels deep).
void ldSoConfFolders(const QString &path, QStringList &folders, int depth)
{
    QFile f(path);
    if (depth > 4 || !f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw);
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("include"), Qt::CaseSensitive) && line.size() > 7 && line.at(7).isSpace()) {
            const QFileInfo pattern(QFileInfo(path).dir(), line.mid(8).trimmed());
            const QDir dir = pattern.dir();
            for (const QString &name : dir.entryList({pattern.fileName()}, QDir::Files, QDir::Name))
                ldSoConfFolders(dir.filePath(name), folders, depth + 1);
            continue;
        }
        folders.append(line);
    }
}

// Where the loader and then the driver manager look for a library given by its bare name.
QStringList libraryFolders()
{
    QStringList folders;
    for (const QString &d : qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(d);
    ldSoConfFolders(QStringLiteral("/etc/ld.so.conf"), folders, 0);
    folders << QStringLiteral("/lib64") << QStringLiteral("/usr/lib64") << QStringLiteral("/lib") << QStringLiteral("/usr/lib");
    // unixODBC tries a bare name in its own folder of drivers after the loader: "odbc" beside
    // the driver manager's library (Debian: /usr/lib/x86_64-linux-gnu/odbc).
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&SQLDrivers), &info) && info.dli_fname) {
        const QString manager = QFileInfo(QFile::decodeName(info.dli_fname)).canonicalPath();
        if (!manager.isEmpty())
            folders << manager << manager + QStringLiteral("/odbc");
    }
    return folders;
}

// The ELF file's own words, read from its section headers; every offset checked against the
// file, so a damaged or hostile file gives nothing rather than a read outside it.
template <typename Ehdr, typename Shdr, typename Dyn, typename Sym>
class ElfReader
{
public:
    explicit ElfReader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool sharedObject() const
    {
        const std::optional<Ehdr> e = read<Ehdr>(0);
        return e && e->e_type == ET_DYN && e->e_shentsize == sizeof(Shdr) && section(0);
    }
    QByteArray soname() const
    {
        for (quint64 i = 0, n = sectionCount(); i < n; ++i) {
            const std::optional<Shdr> s = section(i);
            if (!s || s->sh_type != SHT_DYNAMIC || s->sh_entsize != sizeof(Dyn))
                continue;
            for (quint64 k = 0; k < s->sh_size / sizeof(Dyn); ++k) {
                const std::optional<Dyn> d = read<Dyn>(quint64(s->sh_offset) + k * sizeof(Dyn));
                if (!d || d->d_tag == DT_NULL)
                    break;
                if (d->d_tag == DT_SONAME)
                    return string(s->sh_link, quint64(d->d_un.d_val));
            }
        }
        return {};
    }
    // Whether one of these names is a symbol the file defines and exports.
    bool exports(std::initializer_list<const char *> names) const
    {
        for (quint64 i = 0, n = sectionCount(); i < n; ++i) {
            const std::optional<Shdr> s = section(i);
            if (!s || s->sh_type != SHT_DYNSYM || s->sh_entsize != sizeof(Sym))
                continue;
            for (quint64 k = 0; k < s->sh_size / sizeof(Sym); ++k) {
                const std::optional<Sym> sym = read<Sym>(quint64(s->sh_offset) + k * sizeof(Sym));
                if (!sym)
                    break;
                if (sym->st_shndx == SHN_UNDEF || sym->st_name == 0)
                    continue;
                const QByteArray name = string(s->sh_link, quint64(sym->st_name));
                for (const char *wanted : names)
                    if (name == wanted)
                        return true;
            }
        }
        return false;
    }
    // Whether the text is in the file's read-only data.
    bool readOnlyDataHolds(QByteArrayView text) const
    {
        for (quint64 i = 0, n = sectionCount(); i < n; ++i) {
            const std::optional<Shdr> s = section(i);
            if (!s || s->sh_type != SHT_PROGBITS || !(s->sh_flags & SHF_ALLOC) || (s->sh_flags & (SHF_WRITE | SHF_EXECINSTR)))
                continue;
            if (!within(s->sh_offset, s->sh_size))
                continue;
            if (m_bytes.sliced(qsizetype(s->sh_offset), qsizetype(s->sh_size)).indexOf(text) >= 0)
                return true;
        }
        return false;
    }

private:
    bool within(quint64 offset, quint64 length) const
    {
        return offset <= quint64(m_bytes.size()) && length <= quint64(m_bytes.size()) - offset;
    }
    // A copy, so that a table at any alignment reads the same.
    template <typename T>
    std::optional<T> read(quint64 offset) const
    {
        if (!within(offset, sizeof(T)))
            return std::nullopt;
        T value;
        std::memcpy(&value, m_bytes.data() + offset, sizeof(T));
        return value;
    }
    quint64 sectionCount() const
    {
        const std::optional<Ehdr> e = read<Ehdr>(0);
        return e ? e->e_shnum : 0;
    }
    std::optional<Shdr> section(quint64 i) const
    {
        const std::optional<Ehdr> e = read<Ehdr>(0);
        if (!e || e->e_shoff == 0 || i >= e->e_shnum)
            return std::nullopt;
        return read<Shdr>(quint64(e->e_shoff) + i * sizeof(Shdr));
    }
    // The NUL-ended string at `offset` of the string table section `index`.
    QByteArray string(quint64 index, quint64 offset) const
    {
        const std::optional<Shdr> s = section(index);
        if (!s || s->sh_type != SHT_STRTAB || offset >= s->sh_size || !within(s->sh_offset, s->sh_size))
            return {};
        const char *p = m_bytes.data() + s->sh_offset + offset;
        const void *nul = std::memchr(p, 0, size_t(s->sh_size - offset));
        return nul ? QByteArray(p, static_cast<const char *>(nul) - p) : QByteArray();
    }

    QByteArrayView m_bytes;
};

template <typename Reader>
OdbcDriver::Kind kindOfElf(const Reader &elf)
{
    if (!elf.sharedObject())
        return OdbcDriver::Kind::Unknown;
    const QByteArray soname = elf.soname();
    if (soname.startsWith("libtdsodbc.so"))
        return OdbcDriver::Kind::FreeTds;
    if (soname.startsWith("libmsodbcsql-") || soname.startsWith("libmsodbcsql.so"))
        return OdbcDriver::Kind::Microsoft;
    // Without a telling SONAME (a build of its own, a library linked again): FreeTDS's own
    // entry points, which older builds export, or the prefix that every message of its ODBC
    // layer carries.
    if (elf.exports({"tds_alloc_socket", "tds_alloc_login", "tds_connect_and_login"})
        || elf.readOnlyDataHolds("[FreeTDS][SQL Server]"))
        return OdbcDriver::Kind::FreeTds;
    return OdbcDriver::Kind::Unknown;
}

} // namespace

bool OdbcDriver::declarationContradicted() const
{
    if (declared == Declared::FromLibrary || (identified != Kind::FreeTds && identified != Kind::Microsoft))
        return false;
    return !((declared == Declared::FreeTds && identified == Kind::FreeTds)
             || (declared == Declared::Microsoft && identified == Kind::Microsoft));
}

QString OdbcDriver::libraryFile(const QString &library)
{
    if (library.isEmpty())
        return QString();
    if (library.contains(QLatin1Char('/'))) {
        const QFileInfo f(library);
        return f.isFile() ? f.canonicalFilePath() : QString();
    }
    for (const QString &folder : libraryFolders()) {
        const QFileInfo f(QDir(folder), library);
        if (f.isFile())
            return f.canonicalFilePath();
    }
    return QString();
}

OdbcDriver::Kind OdbcDriver::kindOfFile(const QString &file)
{
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly) || f.size() < qint64(sizeof(Elf64_Ehdr)))
        return Kind::Unknown;
    const qint64 size = f.size();
    uchar *mapped = f.map(0, size);
    if (!mapped)
        return Kind::Unknown;
    const QByteArrayView bytes(reinterpret_cast<const char *>(mapped), qsizetype(size));
    Kind kind = Kind::Unknown;
    const unsigned char *ident = mapped;
    const bool elf = std::memcmp(ident, ELFMAG, SELFMAG) == 0;
    // Only the machine's own byte order: a library of another is loaded by no driver manager here.
    const bool ownOrder = ident[EI_DATA] == (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB);
    if (elf && ownOrder && ident[EI_CLASS] == ELFCLASS64)
        kind = kindOfElf(ElfReader<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn, Elf64_Sym>(bytes));
    else if (elf && ownOrder && ident[EI_CLASS] == ELFCLASS32)
        kind = kindOfElf(ElfReader<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn, Elf32_Sym>(bytes));
    f.unmap(mapped);
    return kind;
}

OdbcDriver OdbcDriver::lookUp(const QString &name, Declared declared)
{
    OdbcDriver d;
    d.name = name.trimmed();
    d.declared = declared;
    if (!d.name.isEmpty()) {
        const Registered *found = nullptr;
        QList<Registered> drivers;
        if (!d.name.contains(QLatin1Char('/'))) {
            drivers = registeredDrivers();
            for (const Registered &r : std::as_const(drivers))
                if (r.name == d.name) {
                    found = &r;
                    break;
                }
            if (!found)
                for (const Registered &r : std::as_const(drivers))
                    if (r.name.compare(d.name, Qt::CaseInsensitive) == 0) {
                        found = &r;
                        break;
                    }
        }
        // The driver manager loads a name it has not registered as a library: a path, or a
        // bare name the loader finds. Only a file that is there counts as a driver.
        d.library = found ? found->library : d.name;
        d.file = libraryFile(d.library);
        if (found || !d.file.isEmpty())
            d.identified = kindOfFile(d.file);
    }
    d.kind = d.identified;
    if (d.identified != Kind::FreeTds && d.identified != Kind::Microsoft) {
        switch (declared) {
        case Declared::FromLibrary:
            break;
        case Declared::FreeTds:
            d.kind = Kind::FreeTds;
            break;
        case Declared::Microsoft:
            d.kind = Kind::Microsoft;
            break;
        case Declared::Other:
            d.kind = Kind::Other;
            break;
        }
    }
    return d;
}
