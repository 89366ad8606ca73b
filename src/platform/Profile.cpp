/*
 * Keeps one profile object for the whole program and maps typed reads and writes onto a QSettings
 * INI file. App builds the object on first use from the folder string held beside it; SetFolder
 * drops the object, so the next App call opens the other file. Writes change QSettings' memory
 * first and reach the disk on Flush, on destruction or when QSettings syncs by itself.
 */
#include "platform/Profile.h"

#include <QByteArray>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace {

std::unique_ptr<CProfile>& Instance()
{
    static std::unique_ptr<CProfile> profile;
    return profile;
}

std::string& Folder()
{
    static std::string folder;
    return folder;
}

QString Key(const std::string& section, const std::string& entry)
{
    // QSettings splits keys at "/", so section "View" and entry "Zoom" become Zoom under [View] in
    // the file.
    return QString::fromStdString(section + "/" + entry);
}

} // namespace

CProfile& CProfile::App()
{
    auto& profile = Instance();
    if (!profile) {
        std::string folder = Folder();
        if (folder.empty())
            folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         .toStdString()
                     + "/" + kMakerName;
        profile.reset(new CProfile(folder + "/" + kAppTitle + ".ini"));
    }
    return *profile;
}

std::string CProfile::GetFolder()
{
    return Folder();
}

void CProfile::SetFolder(const std::string& folder)
{
    // Destroying the old profile syncs its pending values to the old file. References obtained
    // from App before this call dangle afterwards.
    Instance().reset();
    Folder() = folder;
}

CProfile::CProfile(const std::string& filePath)
    : m_settings(std::make_unique<QSettings>(QString::fromStdString(filePath), QSettings::IniFormat))
{
}

CProfile::~CProfile()
{
    m_settings->sync();
}

std::optional<int64_t> CProfile::GetInt(const std::string& section, const std::string& entry) const
{
    // A missing entry and a text that is no number both end as nullopt, so GetProfileInt uses its
    // fallback for either.
    const QVariant value = m_settings->value(Key(section, entry));
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!value.isValid() || !ok)
        return std::nullopt;
    return number;
}

int CProfile::GetProfileInt(const std::string& section, const std::string& entry, int fallback) const
{
    const auto value = GetInt(section, entry);
    return value ? static_cast<int>(*value) : fallback;
}

bool CProfile::WriteProfileInt(const std::string& section, const std::string& entry, int64_t value)
{
    m_settings->setValue(Key(section, entry), static_cast<qlonglong>(value));
    // No sync is forced here, so a failure to write the file may show only in a later status.
    return m_settings->status() == QSettings::NoError;
}

std::optional<std::string> CProfile::GetString(const std::string& section,
                                               const std::string& entry) const
{
    const QVariant value = m_settings->value(Key(section, entry));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

std::string CProfile::GetProfileString(const std::string& section, const std::string& entry,
                                       const std::string& fallback) const
{
    // An entry stored as an empty text counts as present, so the fallback is not used for it.
    return GetString(section, entry).value_or(fallback);
}

bool CProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                  const std::string& value)
{
    m_settings->setValue(Key(section, entry), QString::fromStdString(value));
    return m_settings->status() == QSettings::NoError;
}

std::optional<std::vector<uint8_t>> CProfile::GetProfileBinary(const std::string& section,
                                                               const std::string& entry) const
{
    const QVariant value = m_settings->value(Key(section, entry));
    if (!value.isValid())
        return std::nullopt;
    const QByteArray bytes = value.toByteArray();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool CProfile::WriteProfileBinary(const std::string& section, const std::string& entry,
                                  const std::vector<uint8_t>& bytes)
{
    // QByteArray takes its own copy, so the caller's vector may change afterwards.
    m_settings->setValue(Key(section, entry),
                         QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<qsizetype>(bytes.size())));
    return m_settings->status() == QSettings::NoError;
}

void CProfile::Flush()
{
    m_settings->sync();
}

std::string CProfile::FilePath() const
{
    return m_settings->fileName().toStdString();
}
