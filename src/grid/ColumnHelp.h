#pragma once
// The help text the column editor shows for a column key: "key - what the
// column shows", the parameterised families (TOP_n, BL_/BLD_/BS_/BSD_ and a
// section) built from the key, else the key itself.

#include <QString>

QString ColumnHelpText(const QString& key);
