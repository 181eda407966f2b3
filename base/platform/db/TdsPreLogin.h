#pragma once
#include <QString>

// A TDS pre-login of the program's own: the first message of every SQL Server connection,
// which carries only the client's version and its wish for encryption (no user, no
// password), and the server's answer to it. It tells what a driver's text cannot: FreeTDS says
// the same words whether the other end closed the connection at once or offered no
// encryption.
namespace TdsPreLogin {

enum class Answer {
    NotAsked,          // no pre-login was sent
    NotReached,        // no connection to the server's port
    Closed,            // the other end closed (or reset) the connection without an answer
    NoAnswer,          // nothing came back in time
    NoEncryption,      // a pre-login answer without encryption (not supported, or off)
    EncryptionOffered, // a pre-login answer that offers encryption
    Other,             // something that is no pre-login answer
};

// Connects to host:port, sends the pre-login and reads the answer; the whole within timeoutMs.
Answer ask(const QString &host, int port, int timeoutMs);

} // namespace TdsPreLogin
