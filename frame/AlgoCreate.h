// Creation of the algorithm object from the device description compiled into the module.
#pragma once

class QVAlgorithm;

// Builds the algorithm object and answers its QVAlgorithm interface, or null when it cannot be
// created. Called once, by the module's main process.
QVAlgorithm* AlgoCreate();
