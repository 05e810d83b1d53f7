#pragma once
// The runtime's start-up before the door program's own code.
void DoorStartup();
