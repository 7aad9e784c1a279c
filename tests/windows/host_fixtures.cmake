# Run on the Linux host before the Windows tests run under Wine: makes what a Windows program
# under Wine cannot make itself. A Unix symbolic link to a folder, which Wine lists with the
# reparse-point attribute, a folder holding names that differ only in case, and a Wine drive
# letter whose root is a small folder.
#   cmake -DDIR=<folder> -DDRIVE=<letter, such as Y> -P host_fixtures.cmake
file(REMOVE_RECURSE "${DIR}")
file(WRITE "${DIR}/links/tree/plain.txt" "plain")
file(WRITE "${DIR}/links/tree/sub/deep.txt" "deep")
file(WRITE "${DIR}/links/target/inner.txt" "inner")
file(CREATE_LINK "${DIR}/links/target" "${DIR}/links/tree/to_target" SYMBOLIC)
# A folder that tells case apart, as Linux folders do; Wine lists and opens its names exactly.
# Files of one size with other bytes, so that a name read as another shows as a group.
file(WRITE "${DIR}/case/a.txt" "lower")
file(WRITE "${DIR}/case/A.txt" "UPPER")
file(WRITE "${DIR}/case/Sub/f.txt" "in Sub")
file(WRITE "${DIR}/case/sub/f.txt" "in sub")
file(WRITE "${DIR}/drive/a.txt" "a")
file(WRITE "${DIR}/drive/sub/b.txt" "bb")

# Wine maps drive letters through the links in $WINEPREFIX/dosdevices.
if(DEFINED ENV{WINEPREFIX} AND DRIVE)
    string(TOLOWER "${DRIVE}" letter)
    set(device "$ENV{WINEPREFIX}/dosdevices/${letter}:")
    file(REMOVE "${device}")
    file(CREATE_LINK "${DIR}/drive" "${device}" SYMBOLIC)
endif()
