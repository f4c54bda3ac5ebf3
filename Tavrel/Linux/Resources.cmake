# What the program carries on Linux besides its code. Its window layout is
# embedded by the window unit itself (Main/).
