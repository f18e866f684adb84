MZ
DESKWARD default machine: WIN.COM (Windows loader). The platform's stand-in runs in its place.
