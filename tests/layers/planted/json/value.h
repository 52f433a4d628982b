// Stands for the json folder of the planted tree.
#pragma once
