id = drev
boot_world
