# Run on the Linux host before the Windows tests run under Wine: makes what a Windows program
# under Wine cannot make itself. A Unix symbolic link to a folder, which Wine lists with the
# reparse-point attribute, and a Wine drive letter whose root is a small folder.
#   cmake -DDIR=<folder> -DDRIVE=<letter, such as Y> -P host_fixtures.cmake
file(REMOVE_RECURSE "${DIR}")
file(WRITE "${DIR}/links/tree/plain.txt" "plain")
file(WRITE "${DIR}/links/tree/sub/deep.txt" "deep")
file(WRITE "${DIR}/links/target/inner.txt" "inner")
file(CREATE_LINK "${DIR}/links/target" "${DIR}/links/tree/to_target" SYMBOLIC)
file(WRITE "${DIR}/drive/a.txt" "a")
file(WRITE "${DIR}/drive/sub/b.txt" "bb")

# Wine maps drive letters through the links in $WINEPREFIX/dosdevices.
if(DEFINED ENV{WINEPREFIX} AND DRIVE)
    string(TOLOWER "${DRIVE}" letter)
    set(device "$ENV{WINEPREFIX}/dosdevices/${letter}:")
    file(REMOVE "${device}")
    file(CREATE_LINK "${DIR}/drive" "${device}" SYMBOLIC)
endif()
