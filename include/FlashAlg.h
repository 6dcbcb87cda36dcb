// The root algorithm interface the host holds (QVAlgorithm) and the flash operations (FlashAlg).
// The order of the virtual functions is the host's slot order. Every operation a concrete
// algorithm does not provide refuses itself with error 33, naming this file and its own line.
#pragma once

#include <cstdint>

#include "include/AlgorithmTypes.h"
#include "include/DevRecords.h"
#include "include/ProgAPI.h"

class QVAlgorithm : public AlgorithmTypes {
 public:
  QVAlgorithm(DEVPARMS* parms, DEVPINS* pins);
  QVAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType);

  // Stores the host; a host of type 2 is also registered with the controller-board object.
  virtual void ProgApiPtrSet(ProgAPI* api);  // slot 1
  // Fetches the host's register addresses; without a host it does nothing.
  virtual void Initialize();                                                                // slot 2
  virtual DEVPARMS* GetDevParms() { return m_DevParms_p; }                                  // slot 3
  virtual DEVPINS* GetDevPins() { return m_DevPins_p; }                                     // slot 4
  virtual ALGO_TYPE_E AlgoTypeGet() { return static_cast<ALGO_TYPE_E>(m_AlgoType); }        // slot 5
  virtual PROG_API_TYPE_E APITypeGet() { return static_cast<PROG_API_TYPE_E>(m_APIType); }  // slot 6
  virtual uint32_t PowerUp();                                                               // slot 7
  virtual uint32_t PowerDown();                                                             // slot 8
  virtual ~QVAlgorithm() = default;

  // Destroys an algorithm object given its interface pointer (null: nothing).
  static void AlgorithmDestruct(QVAlgorithm* alg);

  static constexpr int kHostAddrCount = 8;

 protected:
  ProgAPI* m_ProgAPI_p = nullptr;
  DEVPARMS* m_DevParms_p;
  DEVPINS* m_DevPins_p;
  uint32_t m_AlgoType;  // ALGO_TYPE_E, plus ALGO_TYPE_POOL_FLAG for an object in the pool
  uint32_t m_APIType;   // PROG_API_TYPE_E
  // Register addresses from the host: 0..5 auxiliary and gang port in turn, 6 the gang-compare
  // expected value, 7 the compare mask.
  plat::BusAddr m_HostAddr[kHostAddrCount] = {};
};

class FlashAlg : public QVAlgorithm {
 public:
  FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);

  void ProgApiPtrSet(ProgAPI* api) override;                                                // slot 1
  uint32_t PowerUp() override { NotSupported(__LINE__, kFile); }                            // slot 7
  uint32_t PowerDown() override { NotSupported(__LINE__, kFile); }                          // slot 8
  virtual uint32_t IDCheck() { NotSupported(__LINE__, kFile); }                             // slot 9
  virtual uint32_t BlankCheck() { NotSupported(__LINE__, kFile); }                          // slot 10
  virtual uint32_t Erase() { NotSupported(__LINE__, kFile); }                               // slot 11
  virtual uint32_t Program() { NotSupported(__LINE__, kFile); }                             // slot 12
  virtual uint32_t Protect() { NotSupported(__LINE__, kFile); }                             // slot 13
  virtual uint32_t Verify() { NotSupported(__LINE__, kFile); }                              // slot 14
  virtual DEVSECTORS* GetDevSectors() { return m_DevSectors_p; }                            // slot 15
  virtual uint32_t GetNumSectors() { return m_DevParms_p ? m_DevParms_p->sector_cnt : 0; }  // slot 16
  virtual uint32_t Read() { NotSupported(__LINE__, kFile); }                                // slot 17
  virtual uint32_t Function1(void*, int) { NotSupported(__LINE__, kFile); }                 // slot 18
  virtual uint32_t Function2(void*, int) { NotSupported(__LINE__, kFile); }                 // slot 19
  virtual uint32_t Function3(void*, int) { NotSupported(__LINE__, kFile); }                 // slot 20
  virtual uint32_t Op1(void*, int) { NotSupported(__LINE__, kFile); }                       // slot 21
  virtual uint32_t Op2(void*, int) { NotSupported(__LINE__, kFile); }                       // slot 22
  virtual uint32_t Op3(void*, int) { NotSupported(__LINE__, kFile); }                       // slot 23
  virtual uint32_t EraseBlock(int) { NotSupported(__LINE__, kFile); }                       // slot 24
  virtual uint32_t ProgramBlock(int) { NotSupported(__LINE__, kFile); }                     // slot 25
  virtual uint32_t ProtectBlock(int) { NotSupported(__LINE__, kFile); }                     // slot 26
  ~FlashAlg() override = default;

  // The file name the defaults of this file pass with error 33.
  static constexpr const char* kFile = "include/FlashAlg";

 protected:
  // For derived interface classes that name their own algorithm type.
  FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type);
  // Raises 33 (no text) through the host; before a host exists, through the module's own path.
  [[noreturn]] void NotSupported(uint16_t line, const char* file) const;

  FlashProgAPI* m_FlashProgAPI_p = nullptr;
  DEVSECTORS* m_DevSectors_p;
};
