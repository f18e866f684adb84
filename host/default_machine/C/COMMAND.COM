MZ
DESKWARD default machine: COMMAND.COM (command interpreter). The platform's stand-in runs in its place.
