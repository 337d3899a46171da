// The output folder that this run of the program converts into: the
// configured one, or the default one for as long as the program runs when
// the start found the configured one unusable.
#pragma once

#include <QString>

// The output folder that conversions go into: the configured one
// ("outputpath"), unless the start found it unusable and chose another for
// as long as this run of the program lasts (use_output_folder_for_run).
QString output_folder();

// Makes `folder` the output folder until the program ends, or until the
// user chooses one; the setting stays as it was, so that a later start uses
// the configured folder again once it is there. Empty: the configured one.
void use_output_folder_for_run(const QString &folder);

// The folder that use_output_folder_for_run set; empty when none.
QString output_folder_for_run();
