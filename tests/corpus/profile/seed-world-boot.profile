# World-only boot
id = drev
name = Corridor
boot_mode = world
boot_world = corridor
data_dir = .
world_rez = WORLD.REZ
rez_file = WORLD.REZ @ 0
rez_file = extra.rez @ 5
mount_dir = custom @ 9
rez_mount = Packs @ 2
data_probe = Attributes\Corridor.txt
