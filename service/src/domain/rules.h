// Rules for the values people give the service: names, sign-in names, passwords, codes, e-mail and
// phone. Each checker returns the value in its stored form or throws ApiError 422 naming the field
// (`key` for data.field, `label` in the Arabic message).
#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace kivo::service::rules {

constexpr int kOperatorPasswordMin = 10;
constexpr int kStaffPasswordMin = 8;
constexpr int kPasswordMax = 1024;
constexpr int kUsernameMin = 3;
constexpr int kUsernameMax = 64;
constexpr int kNameMax = 120;

// Trimmed, not empty, at most `max` characters, no control characters.
QString name(const QString& key, const QString& label, const QString& value, int max = kNameMax);
// Trimmed, kUsernameMin..kUsernameMax characters, no spaces or control characters.
QString username(const QString& key, const QString& label, const QString& value);
// As typed; its trimmed length at least `min` characters, at most kPasswordMax.
void password(const QString& key, const QString& label, const QString& value, int min);
// A sign-in code for a workshop or branch; returns the stored (lower-case) form.
QString slug(const QString& key, const QString& label, const QString& value);
// Optional: empty gives nullopt.
std::optional<QString> email(const QString& key, const QString& label, const QString& value);
std::optional<QString> phone(const QString& key, const QString& label, const QString& value);
// Required: a phone whose digits (text::phoneKey) number 6 to 15; returns it as typed, trimmed.
QString requiredPhone(const QString& key, const QString& label, const QString& value);

// A calendar date "YYYY-MM-DD" (Arabic-Indic digits read) that exists (2024-02-30 does not); blank
// gives nullopt.
std::optional<QDate> optionalDate(const QString& key, const QString& label, const QString& value);

enum class Lines { One, Several };
// An optional free text: trimmed, empty gives nullopt; at most `max` characters; no control characters
// (line breaks and tabs allowed in a text of several lines).
std::optional<QString> optionalText(const QString& key, const QString& label,
                                    const std::optional<QString>& value, int max, Lines lines = Lines::One);

}  // namespace kivo::service::rules
