/*
 * Wraps libsodium for random tokens, digests, Argon2id password hashing and sealing with a key
 * read from hex. Password hashing and checking share one process-wide counting gate: each call
 * holds a slot for the length of the libsodium call and waits while none is free. A SecretKey
 * splits a 32-byte master into separate subkeys for sealing and for keyed hashing, wipes the
 * master after deriving them, and wipes its own bytes when destroyed.
 */
#include "core/crypto.h"

#include <liboath/oath.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kivo::service::crypto {

int passwordHashSlots() {
  // hardware_concurrency() may return 0 when the core count is unknown; the clamp turns that into
  // one slot and caps large machines at 8.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

namespace {

// Each Argon2id hash or check takes 64 MiB for its whole run; unbounded, a burst of sign-ins would
// take that many times 64 MiB at once. A few run at a time (about one per core: more would not finish
// sooner) and the rest wait their turn.
class HashSlots {
 public:
  HashSlots() : free_(passwordHashSlots()) {}

  class Held {
   public:
    explicit Held(HashSlots& slots) : slots_(slots) {
      std::unique_lock lock(slots_.mutex_);
      // The predicate guards against spurious wakeups, so free_ never goes below zero.
      slots_.changed_.wait(lock, [this] { return slots_.free_ > 0; });
      --slots_.free_;
    }
    // Returning the slot in the destructor frees it even when the hashing call returns early.
    ~Held() {
      {
        std::lock_guard lock(slots_.mutex_);
        ++slots_.free_;
      }
      // Notifying after the lock is released lets the woken waiter take the mutex at once; one
      // waiter is enough, since exactly one slot came free.
      slots_.changed_.notify_one();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    HashSlots& slots_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int free_;
};

HashSlots& hashSlots() {
  // A function-local static is built once, on first use, and C++ makes that thread-safe.
  static HashSlots slots;
  return slots;
}

}  // namespace

bool init() {
  return sodium_init() >= 0 && oath_init() == OATH_OK;
}

QByteArray randomBytes(int bytes) {
  QByteArray out(bytes, Qt::Uninitialized);
  randombytes_buf(out.data(), static_cast<size_t>(out.size()));
  return out;
}

QString randomHex(int bytes) {
  QByteArray raw = randomBytes(bytes);
  const QString out = QString::fromLatin1(raw.toHex());
  // The raw bytes are wiped once the hex copy exists.
  sodium_memzero(raw.data(), static_cast<size_t>(raw.size()));
  return out;
}

QString randomText(int length) {
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
  constexpr uint32_t kSize = sizeof(kAlphabet) - 1;
  QString out;
  out.reserve(length);
  // randombytes_uniform gives an unbiased index into the 31 characters, so every character is
  // equally likely.
  for (int i = 0; i < length; ++i) out.append(QLatin1Char(kAlphabet[randombytes_uniform(kSize)]));
  return out;
}

QString sha256Hex(const QString& text) {
  const QByteArray in = text.toUtf8();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(in.constData()),
                     static_cast<unsigned long long>(in.size()));
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
  // Only a difference in length returns early, so the timing reveals whether the lengths match but
  // not where the contents differ.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

QString hashPassword(const QString& password) {
  const QByteArray in = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  const HashSlots::Held slot(hashSlots());
  if (crypto_pwhash_str(out, in.constData(), static_cast<unsigned long long>(in.size()),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    // Callers have to treat the empty result as a failure rather than store it as a hash.
    return {};
  }
  return QString::fromLatin1(out);
}

bool verifyPassword(const QString& storedHash, const QString& password) {
  const QByteArray hash = storedHash.toLatin1();
  const QByteArray in = password.toUtf8();
  // An empty stored hash is refused before a slot is taken, so it neither waits nor uses memory.
  if (hash.isEmpty()) return false;
  const HashSlots::Held slot(hashSlots());
  return crypto_pwhash_str_verify(hash.constData(), in.constData(),
                                  static_cast<unsigned long long>(in.size())) == 0;
}

const QString& decoyPasswordHash() {
  // Hashed once, on first use, so that first call pays for a full Argon2id run.
  static const QString hash = hashPassword(randomHex(16));
  return hash;
}

std::optional<SecretKey> SecretKey::fromHex(const QByteArray& hexText) {
  const QByteArray trimmed = hexText.trimmed();
  // Exactly 64 hex characters after trimming, that is 32 bytes; any other length or any non-hex
  // character gives nullopt.
  if (trimmed.size() != 64) return std::nullopt;
  for (const char c : trimmed) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  QByteArray master = QByteArray::fromHex(trimmed);
  SecretKey key;
  // Separate subkeys for sealing and for hashing, so neither use weakens the other.
  crypto_kdf_derive_from_key(key.sealKey_.data(), key.sealKey_.size(), 1, "kivoseal",
                             reinterpret_cast<const unsigned char*>(master.constData()));
  crypto_kdf_derive_from_key(key.hashKey_.data(), key.hashKey_.size(), 2, "kivohash",
                             reinterpret_cast<const unsigned char*>(master.constData()));
  sodium_memzero(master.data(), static_cast<size_t>(master.size()));
  return key;
}

SecretKey::~SecretKey() {
  sodium_memzero(sealKey_.data(), sealKey_.size());
  sodium_memzero(hashKey_.data(), hashKey_.size());
}

// Copies duplicate the key bytes, and each copy wipes its own in its destructor.
SecretKey::SecretKey(const SecretKey& other) = default;
SecretKey& SecretKey::operator=(const SecretKey& other) = default;

QString SecretKey::seal(const QByteArray& plain) const {
  // Layout: nonce, then MAC and ciphertext. A 10-byte input gives 24 + 16 + 10 = 50 bytes before
  // base64.
  QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.constData()),
                        static_cast<unsigned long long>(plain.size()), bytes, sealKey_.data());
  return QString::fromLatin1(out.toBase64());
}

std::optional<QByteArray> SecretKey::open(const QString& sealed) const {
  const QByteArray box = QByteArray::fromBase64(sealed.toLatin1());
  const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Anything shorter than a nonce plus a MAC cannot be a sealed box; a box that fails
  // authentication also gives nullopt.
  if (box.size() < overhead) return std::nullopt;
  QByteArray plain(box.size() - overhead, Qt::Uninitialized);
  const auto* bytes = reinterpret_cast<const unsigned char*>(box.constData());
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 bytes + crypto_secretbox_NONCEBYTES,
                                 static_cast<unsigned long long>(box.size() - crypto_secretbox_NONCEBYTES),
                                 bytes, sealKey_.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

QString SecretKey::keyedHash(const QString& text) const {
  const QByteArray in = text.toUtf8();
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(in.constData()),
                     static_cast<unsigned long long>(in.size()), hashKey_.data(), hashKey_.size());
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

QString base32(const QByteArray& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  QString out;
  int buffer = 0;
  int bits = 0;
  for (const char ch : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(ch);
    bits += 8;
    while (bits >= 5) {
      out.append(QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 31]));
      bits -= 5;
    }
    // Masking keeps buffer at no more than 12 bits, so shifting it left stays within int.
    buffer &= (1 << bits) - 1;  // keep only the bits not written yet
  }
  // Leftover bits are padded with zeros on the right: the single byte 0xFF gives index 31 then
  // 0b11100 = 28, that is "74".
  if (bits > 0) out.append(QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 31]));
  return out;
}

}  // namespace kivo::service::crypto
