// Stand-in for /usr/libexec/PlistBuddy. Answers the one command line the manager uses:
//     PlistBuddy -c "Print :KEY" PLIST
// printing the value followed by a newline.

#include "tools/seal/Plist.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 || std::string(argv[1]) != "-c")
    {
        std::cerr << "PlistBuddy: only -c \"Print :KEY\" PLIST is supported" << std::endl;
        return 1;
    }
    const std::string command = argv[2];
    const std::string verb = "Print ";
    if (command.rfind(verb, 0) != 0 || command.size() == verb.size())
    {
        std::cerr << "PlistBuddy: only the Print command is supported: " << command << std::endl;
        return 1;
    }

    const auto lookup = lumaret::plist::print(argv[3], command.substr(verb.size()));
    if (!lookup.found)
    {
        std::cerr << lookup.error << std::endl;
        return 1;
    }
    std::cout << lookup.text << std::endl;
    return 0;
}
