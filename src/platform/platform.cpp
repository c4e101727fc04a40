// Stand-ins for the platform interfaces live in folders below this one.
