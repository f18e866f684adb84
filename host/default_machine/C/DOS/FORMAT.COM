MZ
DESKWARD default machine: FORMAT.COM (disk formatter). The platform's stand-in runs in its place.
