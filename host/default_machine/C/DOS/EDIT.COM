MZ
DESKWARD default machine: EDIT.COM (text editor). The platform's stand-in runs in its place.
