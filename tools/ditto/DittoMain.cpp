// Stand-in for /usr/bin/ditto. Answers the one command line the manager uses:
//     ditto -x -k ZIP DEST
// which unpacks a zip archive into DEST.

#include "tools/ditto/Unpack.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    bool extract = false, zip = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "-x")
            extract = true;
        else if (arg == "-k")
            zip = true;
        else if (arg == "-xk" || arg == "-kx")
            extract = zip = true;
        else if (!arg.empty() && arg[0] == '-')
        {
            std::cerr << "ditto: unsupported option " << arg << " (supported: -x -k ZIP DEST)" << std::endl;
            return 1;
        }
        else
            operands.push_back(arg);
    }
    if (!extract || !zip || operands.size() != 2)
    {
        std::cerr << "ditto: only unpacking a zip is supported: ditto -x -k ZIP DEST" << std::endl;
        return 1;
    }

    const auto why = lumaret::ditto::unpackZip(operands[0], operands[1]);
    if (!why.empty())
    {
        std::cerr << "ditto: " << operands[0] << ": " << why << std::endl;
        return 1;
    }
    return 0;
}
