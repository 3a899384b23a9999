// Resource ids shared by the resource script and the code.
#pragma once

#define IDS_NO_INSTALLER 100
#define IDS_BAD_PACKAGE 101
#define IDS_BROWSE_PROMPT 102
#define IDS_PREPARING 103
// The box that ends an attended extraction; %1 stands for the folder.
#define IDS_EXTRACTED 104
// The box that shows how to call the extraction when its arguments are wrong.
#define IDS_EXTRACT_USAGE 105
