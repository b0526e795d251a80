// SPDX-License-Identifier: Apache-2.0
// Certificates for TLS tests, made with the openssl command at test time in
// a directory of their own: a certificate authority, and certificates and
// keys signed by it (or by a stranger) with the faults the tests need.
#pragma once

#include "tempdir.h"

#include <string>

namespace zwltest {

class Certificates {
public:
    enum class Kind {
        Valid,         // signed by the authority, valid now, for TLS servers and clients
        Untrusted,     // signed by an authority nobody trusts
        Expired,       // signed by the authority, valid until yesterday
        WrongKeyUsage, // signed by the authority, for signing certificates only
        Md5Signed,     // signed by the authority with MD5
        Sha1Signed,    // signed by the authority with SHA-1
        Rsa1024        // signed by the authority, with a 1024-bit RSA key
    };

    struct Pair {
        std::string certificate;  // PEM file
        std::string privateKey;   // PEM file, mode 0600
    };

    // Makes the authority; ok() is false when openssl is missing or fails.
    Certificates();
    bool ok() const { return m_ok; }

    // The authority's certificate: what a peer that trusts it is given.
    const std::string& authority() const { return m_authority.certificate; }

    // A certificate and key for commonName (which goes into the subject
    // and, with 127.0.0.1 and localhost, into the alternative names).
    Pair make(const std::string& commonName, Kind kind = Kind::Valid);

    // What the last failing openssl run wrote.
    const std::string& error() const { return m_error; }

private:
    bool openssl(const std::string& arguments);
    Pair makeSigned(const std::string& name, const std::string& subject, const Pair& signer,
                    const std::string& extensions, int days, int keyBits = 2048,
                    const std::string& digest = "sha256");

    TempDir m_dir;
    Pair m_authority;
    Pair m_stranger;
    bool m_ok = false;
    int m_serial = 1;
    std::string m_error;
};

}  // namespace zwltest
