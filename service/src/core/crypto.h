// Cryptography of the service, all from libsodium: random tokens, hashes, password hashing (Argon2id)
// and sealing of stored secrets.
//
// Contract: init() (libsodium and liboath) must succeed once before anything else (main and tests call it).
// Token and hash texts are lower-case hex. Functions never log or keep what they are given.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace kivo::service::crypto {

bool init();

// `bytes` random bytes as lower-case hex (a token of 32 bytes has 256 bits).
QString randomHex(int bytes);
QByteArray randomBytes(int bytes);
// A random text of `length` characters from an alphabet without look-alikes (passwords, codes).
QString randomText(int length);

// SHA-256 of the UTF-8 text, as hex: how tokens, tickets and challenges are stored.
QString sha256Hex(const QString& text);

// Comparison whose time does not depend on where the texts differ.
bool equalConstantTime(const QByteArray& a, const QByteArray& b);

// Argon2id (crypto_pwhash_str, interactive limits: 64 MiB each). hashPassword returns an empty text
// only when the system is out of memory. At most passwordHashSlots() hashes and checks run at once in
// the process (about one per core, at most 8); further callers wait for a free slot.
int passwordHashSlots();
QString hashPassword(const QString& password);
bool verifyPassword(const QString& storedHash, const QString& password);
// A hash of a random password, to spend the same time when the account does not exist.
const QString& decoyPasswordHash();

// A 32-byte key read from a key file holding 64 hex characters.
class SecretKey {
 public:
  static std::optional<SecretKey> fromHex(const QByteArray& hex);
  ~SecretKey();
  SecretKey(const SecretKey& other);
  SecretKey& operator=(const SecretKey& other);

  // crypto_secretbox (XSalsa20-Poly1305) with a fresh nonce; the text is base64 of nonce + box.
  QString seal(const QByteArray& plain) const;
  std::optional<QByteArray> open(const QString& sealed) const;
  // Keyed BLAKE2b of a text (hex): hashes that cannot be guessed offline without the key.
  QString keyedHash(const QString& text) const;

 private:
  SecretKey() = default;
  std::array<unsigned char, 32> sealKey_{};
  std::array<unsigned char, 32> hashKey_{};
};

// RFC 4648 base32 without padding (what authenticator apps read).
QString base32(const QByteArray& bytes);

}  // namespace kivo::service::crypto
