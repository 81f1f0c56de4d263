/*
 * Translates system errors into Winsock-style codes and those codes into fixed texts.
 * WinsockErrorFromErrno maps a Linux errno, WinsockErrorFromResolver maps a getaddrinfo result,
 * and SocketErrorText turns a code into its text. Each lookup is a linear scan over a constant
 * table that takes the first matching entry, and nothing is kept between calls.
 */
#include "platform/socket/socketerrors.h"

#include <cerrno>
#include <netdb.h>

namespace {

// One code and the text shown for it; the texts are read as Latin-1.
struct ErrorText {
    int code;
    const char* text;
};

// The texts are shown as they stand; 10044 and 10046 share the texts of 10038 and 10043.
constexpr ErrorText kErrorTexts[] = {
    {10004, "Sistem intrerupt"},
    {10009, "Numar de fisier eronat"},
    {10013, "Acces restrictionat"},
    {10014, "Adresa gresita"},
    {10022, "Argument invalid"},
    {10024, "Prea multe fisiere deschise"},
    {10035, "Operatia poate fi blocata"},
    {10036, "Operatia este in progres"},
    {10037, "Operatia deja este in progres"},
    {10038, "Socket necunoscut"},
    {10039, "Lipsa adresa destinatie"},
    {10040, "Mesaj prea lung"},
    {10041, "Tip protocol gresit pentru Socket"},
    {10042, "Protocol nedisponibil"},
    {10043, "Protocol necunoscut"},
    {10044, "Socket necunoscut"},
    {10045, "Operatie nepermisa pentru Socket"},
    {10046, "Protocol necunoscut"},
    {10047, "Adresa necunoscuta"},
    {10048, "Adresa utilizata"},
    {10049, "Adresa nealocabila"},
    {10050, "Retea cazuta"},
    {10051, "Retea nedisponibila"},
    {10052, "Retea cazuta in urma unei resetari"},
    {10053, "Conectare refuzata datorata software-ului"},
    {10054, "Conectare resetata"},
    {10055, "Spatiu de memorie ocupat"},
    {10056, "Socket-ul este deja conectat"},
    {10057, "Socket-ul nu este conectat"},
    {10058, "Nu se pot trimite date dupa inchiderea Socket-ului"},
    {10059, "Prea multe referinte"},
    {10060, "Timp expirat pentru conectare"},
    {10061, "Conectare refuzata"},
    {10062, "Prea multe nivele de legatura"},
    {10063, "Nume fisier prea lung"},
    {10064, "Server deconectat"},
    {10065, "Nu exista nici o cale catre Server"},
    {10066, "Directorul nu este gol"},
    {10067, "Prea multe procese"},
    {10068, "Prea multi utilizatori"},
    {10069, "Spatiu Disk insuficient"},
    {10070, "Identificator fisier NFS vechi"},
    {10071, "Pre multe nivele"},
    {10091, "Reteaua nu este utiliza"},
    {10092, "Winsock DLL nu accepta aceasta aplicatie"},
    {10093, "Winsock nu este initializat"},
    {11001, "Server-ul nu este gasit"},
    {11002, "Server-ul nu este gasit, mai incercati"},
    {11003, "Eroare necunoscuta"},
    {11004, "Nu exista date pentru inregistrare respectiva"},
};

// One Linux errno and the code it maps to. Several errno values may share a code, as EACCES and
// EPERM do, or EPIPE and ECONNRESET.
struct ErrnoCode {
    int err;
    int code;
};

// The Windows Sockets codes are the BSD errno values plus 10000; Linux numbers them differently.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},           {EBADF, 10009},
    {EACCES, 10013},          {EPERM, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},          {ENFILE, 10024},
    {EAGAIN, WSAEWOULDBLOCK}, {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, 10036},     {EALREADY, 10037},
    {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},     {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},
    {ENETDOWN, WSAENETDOWN},  {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},      {EPIPE, 10054},
    {ENOBUFS, 10055},         {ENOMEM, 10055},
    {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},       {EUSERS, 10068},
    {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},
};

} // namespace

QString SocketErrorText(int Code) {
    // A code absent from the table gets the fallback text, and so does an errno that
    // WinsockErrorFromErrno passed back unchanged.
    for (const auto& e : kErrorTexts) {
        if (e.code == Code)
            return QString::fromLatin1(e.text);
    }
    return QStringLiteral("Not a Winsock error");
}

int WinsockErrorFromErrno(int Errno) {
    // The first match wins. On Linux EAGAIN and EWOULDBLOCK are one value, and both entries give
    // the same code anyway.
    for (const auto& e : kErrnoCodes) {
        if (e.err == Errno)
            return e.code;
    }
    // An unmapped errno comes back as it is, so the result is not always one of the codes in the
    // text table.
    return Errno;
}

int WinsockErrorFromResolver(int EaiCode, int Errno) {
    // Each getaddrinfo error is mapped by kind; the errno passed in is used only for EAI_SYSTEM
    // and ignored otherwise.
    switch (EaiCode) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_MEMORY:
        // Memory exhaustion goes through the errno table, giving the same code as ENOMEM from a
        // socket call.
        return WinsockErrorFromErrno(ENOMEM);
    case EAI_SYSTEM:
        return WinsockErrorFromErrno(Errno);
    default:
        // Any other resolver error, such as a bad flag or family, is reported as unrecoverable.
        return WSANO_RECOVERY;
    }
}
