#include "common/output_folder.h"

#include "common/settings.h"

#include <mutex>

namespace {
std::mutex run_folder_mutex;
QString run_folder;
}  // namespace

QString output_folder()
{
    {
        std::lock_guard<std::mutex> lock(run_folder_mutex);
        if (!run_folder.isEmpty())
            return run_folder;
    }
    return conf_text(QStringLiteral("outputpath"));
}

void use_output_folder_for_run(const QString &folder)
{
    std::lock_guard<std::mutex> lock(run_folder_mutex);
    run_folder = folder;
}

QString output_folder_for_run()
{
    std::lock_guard<std::mutex> lock(run_folder_mutex);
    return run_folder;
}
