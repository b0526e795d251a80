// SPDX-License-Identifier: Apache-2.0
#include "certificates.h"

#include "process.h"

#include <sys/stat.h>

#include <sstream>
#include <vector>

namespace zwltest {

namespace {

// Makes keys and certificates by running the openssl command line on files in m_dir. The
// constructor first creates two self-signed authorities, and make() then has one of them sign a
// leaf whose signer, extensions, lifetime, digest or key size depends on the kind asked for. Both
// go through makeSigned(), where a failed command yields an empty Pair and leaves its output in
// m_error.
const char* const kOpenssl = "/usr/bin/openssl";

const char* const kLeafExtensions =
    "basicConstraints=CA:FALSE\n"
    "keyUsage=critical,digitalSignature,keyEncipherment\n"
    "extendedKeyUsage=serverAuth,clientAuth\n";
const char* const kSigningOnlyExtensions =
    "basicConstraints=CA:FALSE\n"
    "keyUsage=critical,keyCertSign\n"
    "extendedKeyUsage=codeSigning\n";
const char* const kAuthorityExtensions =
    "basicConstraints=critical,CA:TRUE\n"
    "keyUsage=critical,keyCertSign,cRLSign\n";

std::vector<std::string> words(const std::string& arguments) {
    std::istringstream in(arguments);
    // There is no quoting: a blank inside a path or a subject would break it into two arguments.
    std::vector<std::string> argv{kOpenssl};
    for (std::string word; in >> word;) argv.push_back(word);
    return argv;
}

}  // namespace

Certificates::Certificates() {
    m_authority = makeSigned("authority", "/CN=zwl-test-authority", Pair(), kAuthorityExtensions, 2);
    m_stranger = makeSigned("stranger", "/CN=zwl-stranger-authority", Pair(), kAuthorityExtensions, 2);
    m_ok = !m_authority.certificate.empty() && !m_stranger.certificate.empty();
}

bool Certificates::openssl(const std::string& arguments) {
    std::string output;
    if (runProgram(words(arguments), &output) == 0) return true;
    m_error = std::string(kOpenssl) + " " + arguments + ": " + output;
    return false;
}

Certificates::Pair Certificates::makeSigned(const std::string& name, const std::string& subject,
                                            const Pair& signer, const std::string& extensions,
                                            int days, int keyBits, const std::string& digest) {
    const std::string base = m_dir.file(name);
    // The files are named after the certificate, so a second call with the same name, even for
    // another kind, overwrites what the first one wrote.
    Pair pair{base + ".pem", base + ".key"};
    writeFile(base + ".ext", extensions);
    const std::string request = base + ".csr";
    // Subjects hold no blanks here: the arguments are split at blanks.
    if (!openssl("req -newkey rsa:" + std::to_string(keyBits) + " -nodes -keyout " +
                 pair.privateKey + " -out " + request + " -subj " + subject))
        return Pair();
    // An empty signer means self-signed, which is how both authorities come about; a leaf
    // therefore needs its authority to have been made successfully.
    const std::string issuer = signer.certificate.empty()
                                   ? "-signkey " + pair.privateKey
                                   : "-CA " + signer.certificate + " -CAkey " + signer.privateKey;
    // x509 -req does not copy extensions from a request by default, so they come from the .ext
    // file. The serial counts up so that certificates of one issuer differ in it.
    if (!openssl("x509 -req -in " + request + " " + issuer + " -set_serial " +
                 std::to_string(m_serial++) + " -days " + std::to_string(days) + " -" + digest +
                 " -extfile " +
                 base + ".ext -out " + pair.certificate))
        return Pair();
    ::chmod(pair.privateKey.c_str(), 0600);
    return pair;
}

Certificates::Pair Certificates::make(const std::string& commonName, Kind kind) {
    const std::string names = "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:" + commonName + "\n";
    const std::string subject = "/CN=" + commonName;
    switch (kind) {
        case Kind::Valid:
            return makeSigned(commonName, subject, m_authority, kLeafExtensions + names, 2);
        // Differs from the valid leaf only in its signer, so it fails where m_authority alone is
        // trusted.
        case Kind::Untrusted:
            return makeSigned(commonName, subject, m_stranger, kLeafExtensions + names, 2);
        case Kind::Expired:
            // Minus one day puts the end of validity a day before now.
            return makeSigned(commonName, subject, m_authority, kLeafExtensions + names, -1);
        case Kind::WrongKeyUsage:
            return makeSigned(commonName, subject, m_authority, kSigningOnlyExtensions + names, 2);
        case Kind::Md5Signed:
            return makeSigned(commonName, subject, m_authority, kLeafExtensions + names, 2, 2048,
                              "md5");
        case Kind::Sha1Signed:
            return makeSigned(commonName, subject, m_authority, kLeafExtensions + names, 2, 2048,
                              "sha1");
        case Kind::Rsa1024:
            return makeSigned(commonName, subject, m_authority, kLeafExtensions + names, 2, 1024);
    }
    return Pair();
}

}  // namespace zwltest
